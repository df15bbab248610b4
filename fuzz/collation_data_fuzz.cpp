// Fuzz target: a collation data file whose checksums match and whose values
// are hostile.
//
// A checksum proves no intent, and random bytes would almost never get past
// it. So the target starts from a small sound root's weights and a locale's
// changes to them, reads both sections into the numbers of their byte form
// (a model written from the rules of the format, not from the reader), lets
// the fuzz bytes change those numbers (weights, gaps, lengths, counts, code
// points, stretches of the map, combining marks), writes the sections again with their sums
// and reads the file as the program does. Whatever the reader accepts must
// have the shape the comparison relies on, keep every weight below the
// limit that the look-up can hold, and weigh any text without a fault.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "collate/character_weights.h"
#include "fuzz_support.h"
#include "nlsdata/collation_data.h"
#include "nlsdata/primary_weights_data.h"
#include "support/small_primary_weights.h"

namespace {

using namespace mirvo;
using namespace mirvo::nlsdata;

// ---- The numbers of a section ---------------------------------------------

// One number of the byte form: a plain unsigned number, or a weight, which
// the form writes as the zigzag-coded difference from the weight before it
// in the section. Weights are held here by value, so that a change of one
// leaves the others as they were.
struct Number {
  std::uint64_t value;
  bool weight;
};

class NumberReader {
 public:
  explicit NumberReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  std::uint64_t plain() {
    std::uint64_t n = 0;
    for (int shift = 0; at_ < bytes_.size() && shift < 64; shift += 7) {
      const std::uint8_t b = bytes_[at_++];
      n |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) break;
    }
    numbers.push_back({n, false});
    return n;
  }
  void weight() {
    const std::uint64_t z = plain();
    const std::int64_t d =
        (z & 1) != 0 ? -static_cast<std::int64_t>(z >> 1) - 1 : static_cast<std::int64_t>(z >> 1);
    last_ += d;
    numbers.back() = {static_cast<std::uint64_t>(last_), true};
  }
  // A count, then `per` for each item.
  template <typename Each>
  void items(Each per) {
    const std::uint64_t count = plain();
    for (std::uint64_t i = 0; i < count && at_ < bytes_.size(); ++i) per();
  }
  void weights() {
    items([this] { weight(); });
  }
  void plains() {
    items([this] { plain(); });
  }

  std::vector<Number> numbers;

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
  std::int64_t last_ = 0;
};

void explicitEntries(NumberReader& in) {
  in.items([&] {
    in.plain();  // the gap
    in.weights();
  });
}

void implicitRanges(NumberReader& in) {
  in.items([&] {
    in.plain();  // the gap
    in.plain();  // the length less one
    in.weight();
  });
}

void contractions(NumberReader& in) {
  in.items([&] {
    in.plains();  // the code points
    in.weights();
  });
}

// The numbers of a whole set of weights (kind 4).
std::vector<Number> wholeNumbers(const std::vector<std::uint8_t>& bytes) {
  NumberReader in(bytes);
  in.plain();  // the limit
  explicitEntries(in);
  implicitRanges(in);
  contractions(in);
  in.items([&] {
    in.plain();  // a combining mark's gap
    in.plain();  // its leading class
    in.plain();  // and its trailing one
  });
  return in.numbers;
}

// The numbers of a tailoring (kind 5).
std::vector<Number> tailoringNumbers(const std::vector<std::uint8_t>& bytes) {
  NumberReader in(bytes);
  in.plain();  // the limit
  in.items([&] {
    in.weight();  // a stretch's first root weight
    in.weight();  // and where it goes
  });
  explicitEntries(in);
  implicitRanges(in);
  in.plains();  // the runs of kept and dropped contractions
  contractions(in);
  return in.numbers;
}

std::vector<std::uint8_t> writeNumbers(const std::vector<Number>& numbers) {
  std::vector<std::uint8_t> out;
  std::int64_t last = 0;
  for (const Number& n : numbers) {
    std::uint64_t v = n.value;
    if (n.weight) {
      const std::int64_t d = static_cast<std::int64_t>(n.value) - last;
      last = static_cast<std::int64_t>(n.value);
      v = d < 0 ? (static_cast<std::uint64_t>(-(d + 1)) << 1) | 1
                : static_cast<std::uint64_t>(d) << 1;
    }
    while (v >= 0x80) {
      out.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// ---- The changes ----------------------------------------------------------

// Values at the edges of what the reader must tell apart.
std::uint64_t interestingValue(test::ByteReader& in, std::uint64_t was, std::uint32_t limit) {
  const std::uint64_t values[] = {0,
                                  1,
                                  2,
                                  0x7F,
                                  0xD7FF,
                                  0xD800,
                                  0xDFFF,
                                  0xE000,
                                  0x10FFFF,
                                  0x110000,
                                  limit - 1u,
                                  limit,
                                  limit + 1u,
                                  largestWeightLimit - 1,
                                  largestWeightLimit,
                                  largestWeightLimit + 1,
                                  (1u << 29) - 1,
                                  1u << 29,
                                  (1u << 30) - 1,
                                  1u << 30,
                                  (1u << 31) - 1,
                                  1u << 31,
                                  0xFFFF0000u,
                                  0xFFFFFFFFu,
                                  0x100000000ull};
  const std::uint32_t pick = in.below(sizeof values / sizeof values[0] + 3);
  if (pick < sizeof values / sizeof values[0]) return values[pick];
  if (pick == sizeof values / sizeof values[0]) return was + 1 + in.byte();
  if (pick == sizeof values / sizeof values[0] + 1) return was - 1 - in.byte();
  return std::uint64_t{in.word()} << 16 | in.word();
}

void change(std::vector<Number>& numbers, test::ByteReader& in, std::uint32_t limit) {
  if (numbers.empty()) return;
  const std::size_t at = in.below(static_cast<std::uint32_t>(numbers.size()));
  switch (in.below(4)) {
    case 0:
    case 1:
      numbers[at].value = interestingValue(in, numbers[at].value, limit);
      break;
    case 2:
      numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(at));
      break;
    default:
      numbers.insert(numbers.begin() + static_cast<std::ptrdiff_t>(at),
                     Number{interestingValue(in, numbers[at].value, limit), numbers[at].weight});
      break;
  }
}

// ---- The sound start --------------------------------------------------------

// The root's weights and a locale that orders b after c, drops "ch" and
// adds "ll".
PrimaryWeights tailoredWeights(const PrimaryWeights& root) {
  PrimaryWeights w = root;
  w.weights = {10, 12, 11, 30, 30, 14};
  w.contractionCodePoints = {'l', 'l'};
  w.contractions = {{0, 2, 5, 1}};
  return w;
}

struct Start {
  PrimaryWeights root;
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> tailoring;
};

const Start& start() {
  static const Start s = [] {
    Start made;
    made.root = test::smallPrimaryWeights();
    const PrimaryWeights locale = tailoredWeights(made.root);
    made.whole = encodePrimaryWeights(made.root);
    made.tailoring = encodeTailoring(made.root, locale);
    test::require(decodeTailoring(made.root, made.tailoring) == locale,
                  "the start's tailoring does not read back");
    test::require(writeNumbers(wholeNumbers(made.whole)) == made.whole &&
                      writeNumbers(tailoringNumbers(made.tailoring)) == made.tailoring,
                  "the model of the byte form does not write the form back");
    return made;
  }();
  return s;
}

// Every weight of an accepted collation is one that the look-up can hold,
// and any text weighs without a fault, each step within the text and below
// the bound.
void checkAccepted(const SystemCollation& collation, const std::string& text) {
  const PrimaryWeights& w = collation.characters.primary;
  test::require(isWellFormed(w), "accepted weights of another shape");
  test::require(w.weightLimit != 0 && w.weightLimit <= largestWeightLimit,
                "accepted a weight limit the look-up cannot hold");
  const CharacterWeights weights(collation.characters);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto left = static_cast<std::uint32_t>(text.size());
  while (left > 0) {
    const CharacterWeights::Step step = weights.stepAt(s, left);
    test::require(step.length >= 1 && step.length <= left, "a step outside the text");
    test::require(step.weight < weights.weightBound(), "a weight above the bound");
    for (std::uint32_t k = 0; k < step.moreCount; ++k) {
      test::require(step.more[k] != 0 && step.more[k] < weights.weightBound(),
                    "a further weight out of range");
    }
    s += step.length;
    left -= step.length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Start& s = start();
  test::ByteReader in(data, size);
  std::vector<Number> whole = wholeNumbers(s.whole);
  std::vector<Number> tailoring = tailoringNumbers(s.tailoring);
  const bool changeTailoring = in.flag();
  const std::uint32_t changes = 1 + in.below(4);
  for (std::uint32_t n = 0; n < changes; ++n) {
    change(changeTailoring ? tailoring : whole, in, s.root.weightLimit);
  }
  const std::string text = in.rest();

  CollationDataWriter writer;
  std::vector<std::uint8_t> table(256);
  for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<std::uint8_t>(b);
  const std::uint32_t tableSection = writer.addSection(SectionKind::byteTable, table);
  const std::uint32_t wholeSection =
      writer.addSection(SectionKind::primaryWeights, writeNumbers(whole));
  const std::uint32_t tailoringSection =
      writer.addSection(SectionKind::primaryTailoring, writeNumbers(tailoring));
  writer.addPair(1, 65001, {tableSection, wholeSection});
  writer.addPair(49, 65001, {tableSection, wholeSection, tailoringSection});
  const std::vector<std::uint8_t> file = writer.finish();

  for (const std::uint32_t country : {1u, 49u}) {
    SystemCollation collation;
    if (findCollation(file, country, 65001, collation)) checkAccepted(collation, text);
  }
  return 0;
}
