// The batch sort under character weights with each line's first weights
// kept: the order of LineOrder whatever the room for them, and the room
// within the work area's budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "ordering/ordering.h"
#include "ordering/sort_places.h"
#include "support/in_order.h"
#include "support/line_batch.h"
#include "support/model_pieces.h"
#include "support/sort_settings.h"

namespace mirvo::test {
namespace {

// Lines that share beginnings of many lengths, so that the kept weights end
// before, inside and after where lines part, and inside expansions and
// contractions; some lines repeat, so that stability counts.
// With `firsts`, each line starts with one of that many CJK characters,
// each of its own weight.
Batch makeBatch(std::mt19937& random, std::uint32_t count, std::uint32_t firsts = 0) {
  static const std::uint32_t sharedLengths[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 17, 20, 21, 22, 40};
  Batch batch;
  std::vector<std::string> made;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!made.empty() && random() % 8 == 0) {
      batch.add(made[random() % made.size()]);
      continue;
    }
    std::string line(sharedLengths[random() % std::size(sharedLengths)], 'x');
    if (firsts != 0) {
      const std::uint32_t c = 0x4E00 + random() % firsts;
      line.insert(0, {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                      static_cast<char>(0x80 | (c & 0x3F))});
    }
    if (random() % 2 == 0)
      line.insert(random() % (line.size() + 1), modelPieces[random() % std::size(modelPieces)]);
    for (std::size_t n = random() % 5; n > 0; --n)
      line += modelPieces[random() % std::size(modelPieces)];
    made.push_back(line);
    batch.add(line);
  }
  return batch;
}

const NamedOrder batchOrders[] = {
    {"whole line", settingsFor({}, false)},
    {"whole line /R", settingsFor({}, true)},
    {"/-1", settingsFor({KeyField{0, 0xFFF0, 1}}, false)},
    {"/+2,30", settingsFor({KeyField{1, 30, 0}}, false)},
    {"/-3,50 /R", settingsFor({KeyField{2, 50, 1}}, true)},
    {"/+1,2 /-2 (two fields)", settingsFor({KeyField{0, 2, 0}, KeyField{1, 0xFFF0, 1}}, false)},
};

// Sorts `batch` with `places` and expects the order of `before`, stable.
void expectLineOrder(Batch& batch, const LineOrder& order, SortPlaces& places) {
  const std::vector<LineRef> input(batch.lines.begin() + 1, batch.lines.end());
  sortBatch(std::span<LineRef>(batch.lines), order, places);
  ASSERT_TRUE(inTheOrderOf(order, input, std::span<const LineRef>(batch.lines).subspan(1)));
}

TEST(KeptWeights, TheBatchSortGivesTheLineOrderWhateverRoomItHas) {
  const WeighedModel model;
  std::mt19937 random(23);
  // Words a line's record may take: none left for weights (the state
  // alone), one to four words of three weights, and the most it takes.
  const std::uint32_t recordWords[] = {1, 2, 3, 5, 8};
  for (const NamedOrder& o : batchOrders) {
    for (const std::uint32_t words : recordWords) {
      for (int round = 0; round < 6; ++round) {
        const auto count = static_cast<std::uint32_t>(2 + random() % (round % 2 ? 3000 : 40));
        SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(words) + " words a line, " +
                     std::to_string(count) + " lines");
        Batch batch = makeBatch(random, count);
        const LineOrder order(o.settings, nullptr, batch.base(), &model.weights);
        SortPlaces places(count + 1, std::uint64_t{8} * words * (count + 1));
        expectLineOrder(batch, order, places);
      }
    }
  }
}

// A batch too large for the radix sort alone is split by its lines' first
// weights first where they take few values (the model's pieces), and
// sorted without that split where they take many (400 first characters):
// the order is the same either way, with repeats, ended keys and room for
// one word of weights or all.
TEST(KeptWeights, ALargeBatchGivesTheLineOrderWhateverItsFirstWeights) {
  const WeighedModel model;
  std::mt19937 random(29);
  for (const std::uint32_t firsts : {0u, 400u}) {
    for (const NamedOrder& o : batchOrders) {
      for (const std::uint32_t words : {2u, 8u}) {
        SCOPED_TRACE(std::string(o.name) + ", " + std::to_string(firsts) + " first characters, " +
                     std::to_string(words) + " words a line");
        const std::uint32_t count = 6000;
        Batch batch = makeBatch(random, count, firsts);
        const LineOrder order(o.settings, nullptr, batch.base(), &model.weights);
        SortPlaces places(count + 1, std::uint64_t{8} * words * (count + 1));
        expectLineOrder(batch, order, places);
      }
    }
  }
}

// The places of a run take at most the work area's size less its output
// buffer, and no more than a full record per slot, however large the area:
// a 4 GiB work area still keeps a few MB.
TEST(KeptWeights, ThePlacesOfARunStayWithinTheWorkAreasBudget) {
  struct Case {
    std::uint32_t slots;
    std::uint32_t workAreaSize;
    std::uint32_t lines;  // of the batch
  };
  const Case cases[] = {
      {4096, 229376, 4095},     {4096, 180224, 4095},       {65280, 718848, 65279},
      {65280, 2678784, 24000},  {65280, 2678784, 65279},    {12924, 300000, 12923},
      {65280, 0xFFFFF000, 100}, {65280, 0xFFFFF000, 65279},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.workAreaSize) + " bytes, " + std::to_string(c.lines) + " lines");
    SortPlaces places = SortPlaces::forWorkArea(c.slots, c.workAreaSize);
    places.startBatch(c.lines + 1);
    EXPECT_LE(places.takenBytes(), c.workAreaSize - 65536u);
    EXPECT_LE(places.takenBytes(), std::size_t{64} * c.slots);
    EXPECT_LE(places.keptWords(), SortPlaces::maxKeptWords);
    // A smaller batch later takes nothing more.
    const std::size_t taken = places.takenBytes();
    places.startBatch(c.lines / 2 + 1);
    EXPECT_EQ(places.takenBytes(), taken);
  }
}

}  // namespace
}  // namespace mirvo::test
