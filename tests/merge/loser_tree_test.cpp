// The merge's tournament: it names the head that a scan of all heads would
// name, for every order, and decides by agreements what they can decide.
#include "merge/loser_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "collate/collating_table.h"
#include "support/sort_settings.h"

namespace mirvo::test {
namespace {

// Passes the tree's questions on to a LineOrder and counts the comparisons
// that start at the beginning of the keys.
struct CountingMergeOrder {
  explicit CountingMergeOrder(const LineOrder& o) : order(o) {}
  const LineOrder& order;
  mutable std::uint64_t fromStart = 0;
  mutable std::uint64_t resumed = 0;

  KeyComparison compareKeysFromAgreement(const LineRef& a, const LineRef& b,
                                         std::uint32_t from) const {
    ++(from == 0 ? fromStart : resumed);
    return order.compareKeysFromAgreement(a, b, from);
  }
  bool sequenceBefore(const LineRef& a, const LineRef& b) const {
    return order.sequenceBefore(a, b);
  }
};

// Runs of lines in one text; run k's lines carry sequence k, as heads do.
struct Group {
  std::string text;
  std::vector<std::vector<LineRef>> runs;

  const std::uint8_t* base() const { return reinterpret_cast<const std::uint8_t*>(text.data()); }
};

Group makeGroup(std::mt19937& random, std::uint32_t runCount, const std::string& prefix) {
  Group group;
  group.runs.resize(runCount);
  for (std::uint32_t k = 0; k < runCount; ++k) {
    for (std::size_t n = random() % 40; n > 0; --n) {
      std::string line = prefix.substr(0, prefix.size() - random() % 3);
      for (std::size_t i = random() % 6; i > 0; --i) line.push_back("aAbB "[random() % 5]);
      group.runs[k].push_back(LineRef{static_cast<std::uint32_t>(group.text.size()),
                                      static_cast<std::uint16_t>(line.size()),
                                      static_cast<std::uint16_t>(k)});
      group.text += line;
    }
  }
  return group;
}

// Puts each run in order; lines of one run that are equal keep their order.
void sortRuns(Group& group, const LineOrder& order) {
  for (auto& run : group.runs) {
    std::stable_sort(run.begin(), run.end(), [&order](const LineRef& a, const LineRef& b) {
      return order.compareKeys(a, b) < 0;
    });
  }
}

// Merges the group through the tree as the merge does, checking each
// winner and runner-up against a scan of the heads; gives the lines out.
std::vector<LineRef> mergeAndCheck(const Group& group, const LineOrder& order,
                                   const CountingMergeOrder& counting) {
  const auto runCount = static_cast<std::uint32_t>(group.runs.size());
  std::vector<LineRef> heads(runCount);
  std::vector<std::size_t> next(runCount, 0);
  const auto hasLine = [&](std::uint32_t k) { return next[k] < group.runs[k].size(); };
  for (std::uint32_t k = 0; k < runCount; ++k) {
    if (hasLine(k)) heads[k] = group.runs[k][0];
  }
  const auto scan = [&](std::uint32_t without) {
    std::uint32_t best = LoserTree<CountingMergeOrder>::none;
    for (std::uint32_t k = 0; k < runCount; ++k) {
      if (k == without || !hasLine(k)) continue;
      if (best == LoserTree<CountingMergeOrder>::none || order.before(heads[k], heads[best]))
        best = k;
    }
    return best;
  };
  LoserTree<CountingMergeOrder> tree(counting, heads.data());
  tree.start(runCount, hasLine);
  std::vector<LineRef> out;
  while (!tree.done()) {
    const std::uint32_t k = tree.winner();
    EXPECT_EQ(k, scan(LoserTree<CountingMergeOrder>::none));
    if (out.size() % 7 == 0) {
      EXPECT_EQ(tree.runnerUp(), scan(k));
    }
    const LineRef line = heads[k];
    out.push_back(line);
    if (++next[k] == group.runs[k].size()) {
      tree.finish();
      continue;
    }
    heads[k] = group.runs[k][next[k]];
    const KeyComparison c = order.compareKeysFromAgreement(heads[k], line, 0);
    if (c.order < 0 || out.size() % 11 == 0) {
      tree.advanceUnknown();
    } else {
      tree.advance(c.agreement);
    }
  }
  EXPECT_EQ(scan(LoserTree<CountingMergeOrder>::none), LoserTree<CountingMergeOrder>::none);
  return out;
}

TEST(LoserTree, NamesTheHeadThatAScanNamesInEveryOrder) {
  struct Order {
    const char* name;
    SortSettings settings;
    bool table;
  };
  const Order orders[] = {
      {"whole line", settingsFor({}, false), false},
      {"whole line /R", settingsFor({}, true), false},
      {"table", settingsFor({}, false), true},
      {"table /R", settingsFor({}, true), true},
      {"/+3,4", settingsFor({KeyField{2, 4, 0}}, false), false},
      {"/-2 table", settingsFor({KeyField{1, 0xFFF0, 1}}, false), true},
      {"/+4,2 /-1,3", settingsFor({KeyField{3, 2, 0}, KeyField{0, 3, 1}}, false), false},
      {"/-1,1 /+2 /R table", settingsFor({KeyField{0, 1, 1}, KeyField{1, 0xFFF0, 0}}, true), true},
  };
  std::mt19937 random(23);
  for (const Order& o : orders) {
    for (const std::uint32_t runCount : {1u, 2u, 3u, 7u, 32u}) {
      for (const bool sorted : {true, false}) {
        SCOPED_TRACE(std::string(o.name) + " runs " + std::to_string(runCount) +
                     (sorted ? " sorted" : " unsorted"));
        Group group = makeGroup(random, runCount, "ab");
        const LineOrder order(o.settings, o.table ? builtInTable.data() : nullptr, group.base());
        if (sorted) sortRuns(group, order);
        const CountingMergeOrder counting{order};
        const std::vector<LineRef> out = mergeAndCheck(group, order, counting);
        std::size_t lines = 0;
        for (const auto& run : group.runs) lines += run.size();
        EXPECT_EQ(out.size(), lines);
      }
    }
  }
}

TEST(LoserTree, MatchesAfterTheFirstRoundResumeBehindAnEqualPrefix) {
  // 32 sorted runs of lines that share about 200 bytes: once the first
  // round is played, no match compares from the start of the keys.
  std::mt19937 random(5);
  const std::string prefix(200, 'p');
  const SortSettings settings = settingsFor({}, false);
  Group group = makeGroup(random, 32, prefix);
  const LineOrder order(settings, nullptr, group.base());
  sortRuns(group, order);
  std::vector<LineRef> heads(32);
  std::vector<std::size_t> next(32, 0);
  const auto hasLine = [&](std::uint32_t k) { return next[k] < group.runs[k].size(); };
  for (std::uint32_t k = 0; k < 32; ++k) {
    if (hasLine(k)) heads[k] = group.runs[k][0];
  }
  const CountingMergeOrder counting{order};
  LoserTree<CountingMergeOrder> tree(counting, heads.data());
  tree.start(32, hasLine);
  EXPECT_LE(counting.fromStart, 31u);
  const std::uint64_t firstRound = counting.fromStart;
  std::uint64_t lines = 0;
  while (!tree.done()) {
    const std::uint32_t k = tree.winner();
    const LineRef line = heads[k];
    ++lines;
    if (++next[k] == group.runs[k].size()) {
      tree.finish();
      continue;
    }
    heads[k] = group.runs[k][next[k]];
    tree.advance(order.compareKeysFromAgreement(heads[k], line, 0).agreement);
  }
  EXPECT_EQ(counting.fromStart, firstRound);
  // A tree that does not remember makes about log2(32) = 5 a line.
  EXPECT_LE(counting.resumed, 3 * lines);
}

}  // namespace
}  // namespace mirvo::test
