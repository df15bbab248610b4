// The merge's order of heads with their first weights kept: the order of
// LineOrder, agreements that the loser tree may trust, and fewer matches.
#include "ordering/head_weights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "merge/loser_tree.h"
#include "support/model_pieces.h"
#include "support/sort_settings.h"

namespace mirvo::test {
namespace {

// Lines of a few pieces behind a shared beginning of 0 to 9 pieces, so that
// many agree in more than the weights a head keeps; line k of a round has
// sequence k % 32, as the heads of a group do.
struct Lines {
  std::string text;
  std::vector<LineRef> refs;
  const std::uint8_t* base() const { return reinterpret_cast<const std::uint8_t*>(text.data()); }
};

std::string randomLine(std::mt19937& random, const std::string& shared) {
  std::string line = shared.substr(0, random() % (shared.size() + 1));
  for (std::size_t n = random() % 5; n > 0; --n)
    line += modelPiecesWithoutMarks[random() % modelPiecesWithoutMarks.size()];
  return line;
}

Lines makeLines(std::mt19937& random, std::size_t count, const std::string& shared) {
  Lines lines;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string line = randomLine(random, shared);
    lines.refs.push_back(LineRef{static_cast<std::uint32_t>(lines.text.size()),
                                 static_cast<std::uint16_t>(line.size()),
                                 static_cast<std::uint16_t>(i % 32)});
    lines.text += line;
  }
  return lines;
}

const NamedOrder headOrders[] = {
    {"whole line", settingsFor({}, false)},
    {"whole line /R", settingsFor({}, true)},
    {"/-1", settingsFor({KeyField{0, 0xFFF0, 1}}, false)},
    {"/+2,7", settingsFor({KeyField{1, 7, 0}}, false)},
    {"/-3,12 /R", settingsFor({KeyField{2, 12, 1}}, true)},
    {"/+1,2 /-2 (two fields)", settingsFor({KeyField{0, 2, 0}, KeyField{1, 0xFFF0, 1}}, false)},
};

TEST(HeadWeights, OrdersHeadsAsTheLineOrderAndItsAgreementsHold) {
  const WeighedModel model;
  std::mt19937 random(41);
  const std::string shared =
      "aach\xC3\x9F"
      "e\xCC\x88zdzs-aa";
  for (const NamedOrder& o : headOrders) {
    SCOPED_TRACE(o.name);
    for (int round = 0; round < 20; ++round) {
      const Lines lines = makeLines(random, 32, shared);
      const LineOrder order(o.settings, nullptr, lines.base(), &model.weights);
      HeadWeights heads(order);
      EXPECT_EQ(heads.holdsWeights(), o.settings.keyFieldCount == 1);
      for (const LineRef& line : lines.refs) heads.load(line);
      for (const LineRef& w : lines.refs) {
        // The lines that do not come before w, and their agreements with it.
        std::vector<std::pair<LineRef, std::uint32_t>> later;
        for (const LineRef& x : lines.refs) {
          const KeyComparison c = heads.compareKeysFromAgreement(x, w, 0);
          ASSERT_EQ(orderSign(c.order), orderSign(order.compareKeys(x, w)))
              << lines.text.substr(x.text, x.length) << " | "
              << lines.text.substr(w.text, w.length);
          if (c.order >= 0) later.emplace_back(x, c.agreement);
        }
        for (const auto& [x, ax] : later) {
          for (const auto& [y, ay] : later) {
            const int keys = orderSign(order.compareKeys(x, y));
            // Further agreement with w means first; equal agreement means a
            // comparison from there gives the order.
            if (ax > ay) {
              EXPECT_EQ(keys, -1);
            }
            if (ax == ay) {
              EXPECT_EQ(orderSign(heads.compareKeysFromAgreement(x, y, ax).order), keys);
            }
          }
        }
      }
    }
  }
}

// A head that takes over the weights of the line it follows, for the bytes
// both weigh alike (contractions and expansions that start there, ignored
// characters, ill-formed bytes), orders as if it had weighed them itself.
TEST(HeadWeights, AHeadThatTakesOverTheWeightsOfTheLineBeforeOrdersTheSame) {
  const WeighedModel model;
  std::mt19937 random(13);
  const std::string shared =
      "a\xC3\xA4"
      "ch\xCC\x88"
      "dzs\xC3\x9F\xC2\xAD"
      "aa-c";
  for (const NamedOrder& o : headOrders) {
    SCOPED_TRACE(o.name);
    const Lines lines = makeLines(random, 32, shared);
    const LineOrder order(o.settings, nullptr, lines.base(), &model.weights);
    HeadWeights heads(order);
    for (const LineRef& line : lines.refs) heads.load(line);
    for (const LineRef& before : lines.refs) {
      for (LineRef head : lines.refs) {
        // Weigh some of the line before, as the matches it played did.
        heads.load(before);
        heads.compareKeysFromAgreement(before, lines.refs[random() % 32], 0);
        heads.keepAsPrevious(before);
        head.sequence = before.sequence;
        heads.load(head);
        heads.takeOverShared(head);
        ASSERT_EQ(orderSign(heads.compareWithPrevious(head, before).order),
                  orderSign(order.compareKeys(head, before)))
            << lines.text.substr(head.text, head.length) << " | "
            << lines.text.substr(before.text, before.length);
        for (const LineRef& other : lines.refs) {
          if (other.sequence == head.sequence) continue;
          EXPECT_EQ(orderSign(heads.compareKeysFromAgreement(head, other, 0).order),
                    orderSign(order.compareKeys(head, other)));
        }
      }
      heads.load(before);
    }
  }
}

// Counts the tree's questions on their way to an order.
template <class Inner>
struct Counting {
  const Inner& inner;
  mutable std::uint64_t matches = 0;
  KeyComparison compareKeysFromAgreement(const LineRef& a, const LineRef& b,
                                         std::uint32_t agreement) const {
    ++matches;
    return inner.compareKeysFromAgreement(a, b, agreement);
  }
  bool sequenceBefore(const LineRef& a, const LineRef& b) const {
    return inner.sequenceBefore(a, b);
  }
};

// Merges 32 sorted runs as the merge does: each new head loaded, then
// compared with the line it follows; gives the lines out and the matches.
template <class HeadOrder>
std::vector<LineRef> merge(const std::vector<std::vector<LineRef>>& runs, HeadOrder& heads,
                           std::uint64_t* matches) {
  const auto runCount = static_cast<std::uint32_t>(runs.size());
  std::vector<LineRef> slots(runCount);
  std::vector<std::size_t> next(runCount, 0);
  const auto hasLine = [&](std::uint32_t k) { return next[k] < runs[k].size(); };
  for (std::uint32_t k = 0; k < runCount; ++k) {
    if (hasLine(k)) {
      slots[k] = runs[k][0];
      heads.load(slots[k]);
    }
  }
  const Counting<HeadOrder> counting{heads};
  LoserTree<Counting<HeadOrder>> tree(counting, slots.data());
  tree.start(runCount, hasLine);
  std::vector<LineRef> out;
  while (!tree.done()) {
    const std::uint32_t k = tree.winner();
    const LineRef line = slots[k];
    out.push_back(line);
    if (++next[k] == runs[k].size()) {
      tree.finish();
      continue;
    }
    heads.keepAsPrevious(line);
    slots[k] = runs[k][next[k]];
    heads.load(slots[k]);
    heads.takeOverShared(slots[k]);
    const KeyComparison c = heads.compareWithPrevious(slots[k], line);
    if (c.order < 0) {
      tree.advanceUnknown();
    } else {
      tree.advance(c.agreement);
    }
  }
  *matches = counting.matches;
  return out;
}

// The same questions put to the line order alone, whose agreements under
// character weights tell the field only.
struct PlainHeads {
  const LineOrder& order;
  void load(const LineRef&) {}
  void keepAsPrevious(const LineRef&) {}
  void takeOverShared(const LineRef&) {}
  KeyComparison compareKeysFromAgreement(const LineRef& a, const LineRef& b,
                                         std::uint32_t agreement) const {
    return order.compareKeysFromAgreement(a, b, agreement);
  }
  KeyComparison compareWithPrevious(const LineRef& head, const LineRef& previous) const {
    return order.compareKeysFromAgreement(head, previous, 0);
  }
  bool sequenceBefore(const LineRef& a, const LineRef& b) const {
    return order.sequenceBefore(a, b);
  }
};

TEST(HeadWeights, TheMergeGivesTheStableOrderInFewerMatches) {
  const WeighedModel model;
  std::mt19937 random(7);
  for (const NamedOrder& o : headOrders) {
    SCOPED_TRACE(o.name);
    const Lines lines = makeLines(random, 32 * 60, "a\xC3\xA4zch");
    const LineOrder order(o.settings, nullptr, lines.base(), &model.weights);
    std::vector<std::vector<LineRef>> runs(32);
    for (const LineRef& line : lines.refs) runs[line.sequence].push_back(line);
    const auto stableLess = [&order](const LineRef& a, const LineRef& b) {
      return order.compareKeys(a, b) < 0;
    };
    for (auto& run : runs) std::stable_sort(run.begin(), run.end(), stableLess);
    std::vector<LineRef> expected = lines.refs;
    // By the keys, then by run (the reverse under /R); within a run the
    // input order stands.
    std::stable_sort(
        expected.begin(), expected.end(), [&order](const LineRef& a, const LineRef& b) {
          const int c = order.compareKeys(a, b);
          return c != 0 ? c < 0 : a.sequence != b.sequence && order.sequenceBefore(a, b);
        });

    HeadWeights held(order);
    PlainHeads plain{order};
    std::uint64_t heldMatches = 0;
    std::uint64_t plainMatches = 0;
    const std::vector<LineRef> out = merge(runs, held, &heldMatches);
    EXPECT_EQ(merge(runs, plain, &plainMatches).size(), out.size());
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i].text, expected[i].text) << "line " << i;
    }
    if (held.holdsWeights()) {
      EXPECT_LT(heldMatches, plainMatches * 3 / 4);
    }
  }
}

}  // namespace
}  // namespace mirvo::test
