// The batch sort: the order of every path is `LineOrder::before`'s, and no
// input makes it quadratic.
#include "ordering/batch_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "collate/collating_table.h"
#include "options/settings.h"
#include "ordering/ordering.h"
#include "support/in_order.h"
#include "support/sort_settings.h"

namespace mirvo::test {
namespace {

// The lines of one batch in one block of text, numbered in input order.
struct LineBlock {
  std::string text;
  std::vector<LineRef> lines;

  void add(const std::string& line) {
    lines.push_back(LineRef{static_cast<std::uint32_t>(text.size()),
                            static_cast<std::uint16_t>(line.size()),
                            static_cast<std::uint16_t>(lines.size() + 1)});
    text += line;
  }
  const std::uint8_t* base() const { return reinterpret_cast<const std::uint8_t*>(text.data()); }
};

// Passes every question of the sort on to a LineOrder and counts them;
// `radix` chooses the path. With `countPositions` it also counts the key
// positions that the questions look at (a byte, or under a table a byte and
// its weight): one for a symbol, and for a walk or a comparison the
// positions up to and with the first that differs, as LineOrder reads them.
// Measuring a comparison's walk costs another walk, so only the tests of
// positions ask for it.
struct CountingOrder {
  // A constructor, not an aggregate: clang 14 takes the count read from an
  // aggregate that binds a local by reference for that local's address.
  CountingOrder(const LineOrder& o, bool r, bool p)
      : order(o, places), radix(r), countPositions(p) {}
  SortPlaces places;
  PlacedOrder order;
  bool radix;
  bool countPositions;
  mutable std::uint64_t questions = 0;
  mutable std::uint64_t positions = 0;

  // The positions that a comparison from `depth` on looks at.
  void walked(const LineRef& a, const LineRef& b, std::uint32_t depth) const {
    if (countPositions) positions += order.sharedKeyBytes(a, b, depth) + 1;
  }
  bool before(const LineRef& a, const LineRef& b) const {
    ++questions;
    if (a.sequence != b.sequence) walked(a, b, 0);
    return order.before(a, b);
  }
  int compareKeys(const LineRef& a, const LineRef& b) const {
    ++questions;
    walked(a, b, 0);
    return order.compareKeys(a, b);
  }
  int compareKeysFrom(const LineRef& a, const LineRef& b, std::uint32_t depth) const {
    ++questions;
    walked(a, b, depth);
    return order.compareKeysFrom(a, b, depth);
  }
  bool sequenceBefore(const LineRef& a, const LineRef& b) const {
    ++questions;
    return order.sequenceBefore(a, b);
  }
  bool sortsBySymbols() const { return radix; }
  bool symbolsAreBytes() const { return order.symbolsAreBytes(); }
  std::uint32_t radixStart(const LineRef* lines, std::uint32_t count) const {
    return order.radixStart(lines, count);
  }
  std::uint32_t depthAfter(const LineRef* lines, std::uint32_t count, std::uint32_t depth) const {
    ++questions;
    return order.depthAfter(lines, count, depth);
  }
  std::uint32_t symbol(const LineRef& line, std::uint32_t depth) const {
    ++questions;
    ++positions;
    return order.symbol(line, depth);
  }
  std::uint32_t endSymbol() const { return order.endSymbol(); }
  bool keyWordsAt(std::uint32_t depth) const { return order.keyWordsAt(depth); }
  std::uint64_t keyWord(const LineRef& line, std::uint32_t depth) const {
    ++questions;
    positions += 8;
    return order.keyWord(line, depth);
  }
  // Word symbols, each counted as a question of eight positions.
  struct CountedWords {
    const CountingOrder& counting;
    LineOrder::KeyWords words;
    LineOrder::WordSymbol symbol(const LineRef& line, std::uint32_t depth) const {
      ++counting.questions;
      counting.positions += 8;
      return words.symbol(line, depth);
    }
  };
  CountedWords keyWords() const { return CountedWords{*this, order.keyWords()}; }
  std::uint32_t sharedKeyBytes(const LineRef& a, const LineRef& b, std::uint32_t depth,
                               std::uint32_t limit = 0xFFFFFFFFu) const {
    ++questions;
    const std::uint32_t shared = order.sharedKeyBytes(a, b, depth, limit);
    positions += shared < limit ? shared + 1 : shared;
    return shared;
  }
};

// Sorts through `sortLines` on the given path, and checks the result
// against the order of `before` alone, which is unique because no two lines
// compare equal. Returns the questions asked and, with `countPositions`,
// the positions looked at.
struct Cost {
  std::uint64_t questions;
  std::uint64_t positions;
};

Cost sortAndCheck(const LineBlock& batch, const SortSettings& settings, const std::uint8_t* table,
                  bool radix, bool countPositions = false) {
  const LineOrder order(settings, table, batch.base());
  std::vector<LineRef> sorted = batch.lines;
  const CountingOrder counting{order, radix && order.sortsBySymbols(), countPositions};
  batch_sort::sortLines(std::span<LineRef>(sorted), counting);
  EXPECT_TRUE(inTheOrderOf(order, batch.lines, sorted));
  return Cost{counting.questions, counting.positions};
}

std::string number(std::uint32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08u", value);
  return digits;
}

TEST(BatchSort, EveryPathGivesTheOrderOfBefore) {
  const std::array<std::uint8_t, 256>& folded = builtInTable;
  const NamedOrder orders[] = {
      {"whole line", settingsFor({}, false)},
      {"whole line /R", settingsFor({}, true)},
      {"/+3,4", settingsFor({KeyField{2, 4, 0}}, false)},
      {"/-2", settingsFor({KeyField{1, 0xFFF0, 1}}, false)},
      {"/-2,3 /R", settingsFor({KeyField{1, 3, 1}}, true)},
      {"/+4,2 /-1,3", settingsFor({KeyField{3, 2, 0}, KeyField{0, 3, 1}}, false)},
      {"/-1,1 /+2 /R", settingsFor({KeyField{0, 1, 1}, KeyField{1, 0xFFF0, 0}}, true)},
  };
  std::mt19937 random(11);
  const auto randomLine = [&random](std::size_t longest, const std::string& alphabet) {
    std::string line;
    const std::size_t length = random() % (longest + 1);
    const std::size_t letters = alphabet.size();
    for (std::size_t k = 0; k < length; ++k) line.push_back(alphabet[random() % letters]);
    return line;
  };
  // Shapes of input: shuffled, in order, in reverse (with runs of equal
  // lines), few distinct lines, long shared prefixes, all equal, NUL bytes,
  // and long stretches of one letter from which few lines part at each
  // byte, by ending or by another byte, a NUL among them, so that the rest
  // go on split by words.
  for (int shape = 0; shape < 9; ++shape) {
    for (std::uint32_t n : {1u, 2u, 13u, 300u, 5000u}) {
      std::vector<std::string> lines;
      for (std::uint32_t i = 0; i < n; ++i) {
        switch (shape) {
          case 3:
            lines.push_back(std::string(40, 'p') + randomLine(3, "ab"));
            break;
          case 4:
            lines.push_back("same");
            break;
          case 5:
            lines.push_back(randomLine(2, "aA\xe4\x84"));
            break;
          case 7:  // NUL bytes, which weigh least: stretches that end or go on with one
            lines.push_back(randomLine(11, std::string("a\0\0b", 4)));
            break;
          case 8:
            lines.push_back(std::string(random() % 40, 'x') +
                            randomLine(3, std::string("x\0X", 3)));
            break;
          default:
            lines.push_back(randomLine(9, "abcAB\xe4\x84 "));
        }
      }
      if (shape == 1) std::sort(lines.begin(), lines.end());
      if (shape == 2 || shape == 6) std::sort(lines.rbegin(), lines.rend());
      if (shape == 6) {
        for (std::uint32_t i = 0; i + 1 < n; i += 3) lines[i + 1] = lines[i];
      }
      LineBlock batch;
      for (const std::string& line : lines) batch.add(line);
      for (const NamedOrder& o : orders) {
        for (const std::uint8_t* table : {static_cast<const std::uint8_t*>(nullptr),
                                          static_cast<const std::uint8_t*>(folded.data())}) {
          for (bool radix : {false, true}) {
            SCOPED_TRACE(std::string(o.name) + (table ? " table" : " bytes") +
                         (radix ? " radix" : " comparisons") + " shape " + std::to_string(shape) +
                         " n " + std::to_string(n));
            sortAndCheck(batch, o.settings, table, radix);
          }
        }
      }
    }
  }
}

// An input made against the sort itself (McIlroy's adversary): values are
// fixed only as the sort compares them, always so that the pivot it takes
// turns out to be as small as can be. The answers are those of the input
// of the values fixed at the end, on which the sort asks the same questions.
std::vector<std::uint32_t> adversaryValues(std::uint32_t n) {
  std::vector<std::uint32_t> value(n + 1, n);  // by sequence; n: not fixed yet
  std::uint32_t fixed = 0;
  std::uint32_t candidate = 0;
  const auto compare = [&](const LineRef& a, const LineRef& b) {
    const std::uint32_t x = a.sequence;
    const std::uint32_t y = b.sequence;
    if (x == y) return 0;
    if (value[x] == n && value[y] == n) value[x == candidate ? x : y] = fixed++;
    if (value[x] == n)
      candidate = x;
    else if (value[y] == n)
      candidate = y;
    return value[x] < value[y] ? -1 : (value[x] > value[y] ? 1 : 0);
  };
  struct Adversary {
    decltype(compare)& c;
    bool before(const LineRef& a, const LineRef& b) const { return c(a, b) < 0; }
    int compareKeys(const LineRef& a, const LineRef& b) const { return c(a, b); }
    int compareKeysFrom(const LineRef& a, const LineRef& b, std::uint32_t) const { return c(a, b); }
    bool sequenceBefore(const LineRef& a, const LineRef& b) const { return c(a, b) < 0; }
    bool sortsBySymbols() const { return false; }
    bool symbolsAreBytes() const { return true; }
    std::uint32_t radixStart(const LineRef*, std::uint32_t) const { return 0; }
    std::uint32_t depthAfter(const LineRef*, std::uint32_t, std::uint32_t d) const { return d + 1; }
    std::uint32_t symbol(const LineRef&, std::uint32_t) const { return 0; }
    std::uint32_t endSymbol() const { return 0; }
    bool keyWordsAt(std::uint32_t) const { return true; }
    std::uint64_t keyWord(const LineRef&, std::uint32_t) const { return 0; }
    // Never asked: the adversary's order has no symbols.
    struct NoWords {
      LineOrder::WordSymbol symbol(const LineRef&, std::uint32_t) const { return {}; }
    };
    NoWords keyWords() const { return {}; }
    std::uint32_t sharedKeyBytes(const LineRef&, const LineRef&, std::uint32_t,
                                 std::uint32_t = 0) const {
      return 0;
    }
  };
  std::vector<LineRef> lines(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    lines[i] = LineRef{0, 0, static_cast<std::uint16_t>(i + 1)};
  }
  batch_sort::sortLines(std::span<LineRef>(lines), Adversary{compare});
  for (std::uint32_t i = 1; i <= n; ++i) {
    if (value[i] == n) value[i] = fixed++;
  }
  return {value.begin() + 1, value.end()};
}

TEST(BatchSort, NoInputCostsMoreThanAboutAShuffledOne) {
  constexpr std::uint32_t n = 65279;  // the largest batch
  const std::string prefix(200, 'x');
  std::vector<std::uint32_t> shuffled(n);
  std::iota(shuffled.begin(), shuffled.end(), 0);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  // Descending, then ascending: the even numbers down, the odd ones up.
  std::vector<std::uint32_t> vShaped;
  for (std::uint32_t v = n - 1 - (n - 1) % 2;; v -= 2) {
    vShaped.push_back(v);
    if (v < 2) break;
  }
  for (std::uint32_t v = 1; v < n; v += 2) vShaped.push_back(v);
  std::vector<std::uint32_t> adversary = adversaryValues(n);

  const SortSettings settings = settingsFor({}, false);
  const auto cost = [&](const std::vector<std::uint32_t>& values, bool radix) {
    LineBlock batch;
    for (std::uint32_t v : values) batch.add(prefix + number(v));
    return sortAndCheck(batch, settings, nullptr, radix).questions;
  };
  const double nLog2n = n * std::log2(static_cast<double>(n));
  for (bool radix : {false, true}) {
    SCOPED_TRACE(radix ? "radix" : "comparisons");
    const std::uint64_t base = cost(shuffled, radix);
    for (const auto* values : {&vShaped, &adversary}) {
      const std::uint64_t questions = cost(*values, radix);
      EXPECT_LT(questions, 3 * base + n);
      EXPECT_LT(static_cast<double>(questions), 4 * nLog2n);
    }
  }
}

// Inputs whose lines share long stretches, which part late, or at every
// position, or only in bytes of equal weight, cost the radix path about
// what a shuffled input of the same size and line count costs whose lines
// share all but a number at their ends: every key position is looked at a
// few times at most, whichever depth it is at.
TEST(BatchSort, LongSharedStretchesCostAboutAShuffledInput) {
  const std::uint8_t* const folded = builtInTable.data();
  std::mt19937 random(23);
  const auto pick = [&random](std::uint32_t below) {
    return static_cast<std::uint32_t>(random() % below);
  };
  // Line i of n, of about `length` bytes, of each shape; and the lines of
  // the shuffled input, of the same count and total size.
  const auto shapeLine = [&pick](int shape, std::uint32_t i, std::uint32_t length) {
    std::string line(length, 'x');
    switch (shape) {
      case 0:  // one X at an even position, then a distinct number
        line[2 * pick(length / 2)] = 'X';
        return line + number(i);
      case 5:  // the same without the number: lines repeat
        line[2 * pick(length / 2)] = 'X';
        return line;
      case 1:  // a y at a position of its own: they part at every position
        line[i % length] = 'y';
        return line + number(i);
      case 2:  // each line a beginning of the longer ones
        line.resize(i % length + 1);
        return line;
      case 3:  // the same in x and X, beginnings only in weight under the table
        line.resize(i % length + 1);
        for (char& c : line) c = pick(2) == 0 ? 'x' : 'X';
        return line;
      default:  // x and X at random, equal in weight under the table
        for (char& c : line) c = pick(2) == 0 ? 'x' : 'X';
        return line + number(i);
    }
  };
  const char* const names[] = {"one X at an even position", "parting at every position",
                               "prefixes of each other",    "prefixes in x and X",
                               "x and X at random",         "one X at an even position, repeating"};
  const SortSettings settings = settingsFor({}, false);
  // The last: a batch of the default work area, of 4000-byte lines.
  for (std::uint32_t n : {1500u, 5000u, 522u}) {
    const std::uint32_t length = n == 1500 ? 1200 : n == 5000 ? 400 : 4000;
    for (int shape = 0; shape < 6; ++shape) {
      std::vector<std::string> lines;
      std::size_t total = 0;
      for (std::uint32_t i = 0; i < n; ++i) {
        lines.push_back(shapeLine(shape, i, length));
        total += lines.back().size();
      }
      std::shuffle(lines.begin(), lines.end(), random);
      LineBlock batch;
      for (const std::string& line : lines) batch.add(line);
      std::vector<std::uint32_t> values(n);
      std::iota(values.begin(), values.end(), 0);
      std::shuffle(values.begin(), values.end(), random);
      LineBlock shuffled;
      const std::string prefix(total / n - 8, 'x');
      for (std::uint32_t v : values) shuffled.add(prefix + number(v));
      for (const std::uint8_t* table : {static_cast<const std::uint8_t*>(nullptr), folded}) {
        SCOPED_TRACE(std::string(names[shape]) + (table ? ", table" : ", bytes") + ", n " +
                     std::to_string(n));
        const std::uint64_t base = sortAndCheck(shuffled, settings, table, true, true).positions;
        const std::uint64_t cost = sortAndCheck(batch, settings, table, true, true).positions;
        EXPECT_LE(cost, 3 * base) << "positions looked at: " << cost << " against " << base;
      }
    }
  }
}

}  // namespace
}  // namespace mirvo::test
