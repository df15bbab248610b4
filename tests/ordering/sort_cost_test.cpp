// The work of the batch sort on inputs made to be slow: under UTF-8
// weights counted in the steps of the weighing, in byte order in the key
// bytes looked at. This program builds the weighing and the sort with
// MIRVO_COUNT_STEPS, so that they count every step they take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "ordering/ordering.h"
#include "support/line_batch.h"
#include "support/sort_settings.h"
#include "support/utf8_oracle.h"

#ifndef MIRVO_COUNT_STEPS
#error "the sort's cost is counted only in a build that counts the weighing's steps"
#endif

namespace mirvo::test {
namespace {

// Letters, capitals and the model's contractions, of which random text is
// made.
const std::vector<std::string> pieces = {"a", "A", "aa", "c",  "h", "ch",
                                         "C", "d", "z",  "dz", "s", "S"};

// The steps of the weighing that a batch sort of `lines` takes, in a random
// order of the lines.
std::uint64_t stepsToSort(const std::vector<std::string>& lines) {
  const CharacterCollation collation = utf8ModelCollation();
  const CharacterWeights weights(collation);
  std::vector<std::string> shuffled = lines;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  Batch batch;
  for (const std::string& line : shuffled) batch.add(line);
  const SortSettings settings = settingsFor({KeyField{0, 0xFFF0, false}}, false);
  const LineOrder order(settings, nullptr, batch.base(), &weights);
  weighing_detail::stepsTaken = 0;
  sortBatch(std::span<LineRef>(batch.lines), order);
  for (std::size_t i = 2; i < batch.lines.size(); ++i) {
    EXPECT_TRUE(order.before(batch.lines[i - 1], batch.lines[i])) << "place " << i;
  }
  return weighing_detail::stepsTaken;
}

// Random text of the same line count and line length.
std::vector<std::string> randomLines(std::size_t count, std::size_t length) {
  std::mt19937 random(17);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    while (line.size() < length) line += pieces[random() % pieces.size()];
    line.resize(length);
    lines.push_back(line);
  }
  return lines;
}

TEST(CharacterOrder, NoShapeOfInputCostsMoreThanRandomTextOfItsSize) {
  constexpr std::size_t count = 200;
  constexpr std::size_t length = 20000;
  auto shape = [](auto make) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) lines.push_back(make(i));
    return lines;
  };
  std::string shared;
  for (std::size_t i = 0; shared.size() < length - 2; ++i)
    shared += "bcdefghijklmnopqrstuvwxy"[i % 24];
  struct Shape {
    const char* name;
    std::vector<std::string> lines;
  };
  const Shape shapes[] = {
      // a or ä in front of the same long text: the lines part at once.
      {"a or \xC3\xA4 first",
       shape([&](std::size_t i) { return (i % 2 ? std::string("a") : "\xC3\xA4") + shared; })},
      // The same, and a distinct end, so that the parted lines differ late.
      {"a or \xC3\xA4 first, distinct ends", shape([&](std::size_t i) {
         return (i % 2 ? std::string("a") : "\xC3\xA4") + shared.substr(0, length - 8) +
                std::to_string(10000 + i);
       })},
      // Equal weights, with the case changing at every other character.
      {"case at every other character", shape([&](std::size_t i) {
         std::string line = shared;
         for (std::size_t k = 0; k < line.size(); k += 2) {
           if ((i >> (k / 2 % 8)) & 1) line[k] = static_cast<char>(line[k] - 32);
         }
         return line;
       })},
      // The same long text, differing only at the end.
      {"differing at the end",
       shape([&](std::size_t i) { return shared + std::to_string(10000 + i); })},
      // An expansion against its letters, and an ignored character in front.
      {"\xC3\x9F or ss, ignored characters", shape([&](std::size_t i) {
         return std::string(i % 3 == 0   ? "\xC3\x9F"
                            : i % 3 == 1 ? "ss"
                                         : "\xC2\xADss") +
                shared + std::to_string(10000 + i);
       })},
  };
  const std::uint64_t random = stepsToSort(randomLines(count, length));
  // Every line is weighed at least once: a count below that counts nothing.
  ASSERT_GE(random, count);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    std::size_t bytes = 0;
    for (const std::string& line : s.lines) bytes += line.size();
    // What the sort of random text costs, reading each of its bytes
    // included: lines of equal weights must be weighed whole.
    const std::uint64_t bound = 3 * (random + bytes);
    EXPECT_LE(stepsToSort(s.lines), bound) << "random text: " << random;
  }
}

// The key bytes that a batch sort of `lines` in byte order looks at
// (a byte's symbol, or a word of up to eight bytes, counting one), and
// the sort checked.
std::uint64_t looksToSort(const std::vector<std::string>& lines) {
  Batch batch;
  for (const std::string& line : lines) batch.add(line);
  const SortSettings settings = settingsFor({KeyField{0, 0xFFF0, false}}, false);
  const LineOrder order(settings, nullptr, batch.base());
  order_detail::keyLooks = 0;
  sortBatch(std::span<LineRef>(batch.lines), order);
  const std::uint64_t looks = order_detail::keyLooks;
  for (std::size_t i = 2; i < batch.lines.size(); ++i) {
    EXPECT_TRUE(order.before(batch.lines[i - 1], batch.lines[i])) << "place " << i;
  }
  return looks;
}

TEST(ByteOrder, LongLinesThatPartFewAtATimeCostNoMoreThanRandomLines) {
  constexpr std::size_t count = 5000;
  constexpr std::size_t length = 4000;
  // Lines of x with one X at an even place: at each depth a split parts
  // two or three lines from all the others, which go on together.
  std::vector<std::string> inOrder;
  for (std::size_t i = 0; i < count; ++i) {
    std::string line(length, 'x');
    line[2 * i % length] = 'X';
    inOrder.push_back(line);
  }
  std::vector<std::string> shuffled = inOrder;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  // The same with the line's number at its end, so that no two are equal.
  std::vector<std::string> distinct = shuffled;
  for (std::size_t i = 0; i < count; ++i) distinct[i] += std::to_string(10000 + i);
  std::vector<std::string> random;
  std::mt19937 generator(17);
  for (std::size_t i = 0; i < count; ++i) {
    std::string line(length, 'x');
    for (char& c : line) c = generator() % 2 ? 'X' : 'x';
    random.push_back(line);
  }
  struct Shape {
    const char* name;
    const std::vector<std::string>& lines;
  };
  const std::uint64_t randomLooks = looksToSort(random);
  ASSERT_GE(randomLooks, count);
  for (const Shape& s :
       {Shape{"in order", inOrder}, Shape{"shuffled", shuffled}, Shape{"distinct", distinct}}) {
    SCOPED_TRACE(s.name);
    std::uint64_t words = 0;
    for (const std::string& line : s.lines) words += (line.size() + 7) / 8;
    // What random lines cost, and reading every word of the lines once:
    // lines that are equal must be read whole.
    const std::uint64_t bound = 3 * (randomLooks + words);
    EXPECT_LE(looksToSort(s.lines), bound) << "random lines: " << randomLooks;
  }
}

}  // namespace
}  // namespace mirvo::test
