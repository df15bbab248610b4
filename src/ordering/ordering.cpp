// Line comparison by key fields, and the in-memory sort of a batch.
#include "ordering/ordering.h"

#include <cstring>
#include <span>

#include "ordering/batch_sort.h"

namespace mirvo {

namespace {

using order_detail::compareBytes;
using order_detail::equalPrefix;
using order_detail::word;

// Length of the run of bytes of equal weight at the start of x and y, at
// most n: equal bytes are skipped unseen, and only where two bytes differ
// are their weights looked up.
inline std::uint32_t equalWeights(const std::uint8_t* table, const std::uint8_t* x,
                                  const std::uint8_t* y, std::uint32_t n) {
  std::uint32_t i = 0;
  while (i < n) {
    i += equalPrefix(x + i, y + i, n - i);
    if (i == n || table[x[i]] != table[y[i]]) break;
    ++i;
  }
  return i;
}

// Weighted comparison of n bytes, by the first bytes of unequal weight.
inline int compareWeights(const std::uint8_t* table, const std::uint8_t* x, const std::uint8_t* y,
                          std::uint32_t n) {
  const std::uint32_t i = equalWeights(table, x, y, n);
  return i == n ? 0 : table[x[i]] - table[y[i]];
}

inline bool isContinuationByte(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The bytes a UTF-8 sequence that starts with `lead` would take.
inline std::uint32_t sequenceLength(std::uint8_t lead) {
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 1;
}

// Where the unit that holds byte k starts, for text whose byte 0 starts a
// unit. A unit is a single byte, or a lead byte and up to three
// continuation bytes; so it starts on the nearest lead byte of the three
// bytes before k when that lead's sequence reaches k, and at k otherwise.
inline std::uint32_t unitStart(const std::uint8_t* s, std::uint32_t k) {
  std::uint32_t back = 0;
  while (back < k && back < 3 && isContinuationByte(s[k - back - 1])) ++back;
  if (back == k) return 0;
  if (back == 3) return k;
  const std::uint32_t lead = k - back - 1;
  return sequenceLength(s[lead]) > back + 1 ? lead : k;
}

// Compares the stretches x[0, xn) and y[0, yn) as UTF-8 text, unit by unit;
// the stretch that runs out of units first comes first. From a unit
// boundary in each line, equal bytes are skipped unseen, and where they
// stop the comparison resumes at the first byte of the unit that holds the
// difference; after two units of equal weight each line goes on from its
// own next unit.
// (Tangled until the UTF-8 decoding becomes one step of its own.)
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
inline int compareCharacters(const CharacterWeights& weights, const std::uint8_t* x,
                             std::uint32_t xn, const std::uint8_t* y, std::uint32_t yn) {
  std::uint32_t i = 0;  // a unit boundary in x
  std::uint32_t j = 0;  // a unit boundary in y
  for (;;) {
    const std::uint32_t left = xn - i < yn - j ? xn - i : yn - j;
    std::uint32_t k = equalPrefix(x + i, y + j, left);
    if (k == xn - i && k == yn - j) return 0;
    if (k < left) {
      // The commonest cases by far: the difference starts a unit in both
      // lines (it follows an ASCII byte or a boundary), or it is the second
      // byte of two-byte characters with the same first byte.
      const std::uint8_t before = k == 0 ? 0 : x[i + k - 1];
      if (before < 0x80) {
        const CharacterWeights::Unit ux = weights.unitAt(x + i + k, xn - i - k);
        const CharacterWeights::Unit uy = weights.unitAt(y + j + k, yn - j - k);
        if (ux.weight != uy.weight) return ux.weight < uy.weight ? -1 : 1;
        i += k + ux.length;
        j += k + uy.length;
        continue;
      }
      if (before >= 0xC2 && before < 0xE0 && isContinuationByte(x[i + k]) &&
          isContinuationByte(y[j + k])) {
        const std::uint32_t high = (before & 0x1Fu) << 6;
        const std::uint32_t wx = weights.weightOf(high | (x[i + k] & 0x3Fu));
        const std::uint32_t wy = weights.weightOf(high | (y[j + k] & 0x3Fu));
        if (wx != wy) return wx < wy ? -1 : 1;
        i += k + 1;
        j += k + 1;
        continue;
      }
    }
    k = unitStart(x + i, k);
    i += k;
    j += k;
    if (i == xn) return -1;
    if (j == yn) return 1;
    const CharacterWeights::Unit ux = weights.unitAt(x + i, xn - i);
    const CharacterWeights::Unit uy = weights.unitAt(y + j, yn - j);
    if (ux.weight != uy.weight) return ux.weight < uy.weight ? -1 : 1;
    i += ux.length;
    j += uy.length;
  }
}

}  // namespace

LineOrder::LineOrder(const SortSettings& settings, const std::uint8_t* table,
                     const std::uint8_t* base, const CharacterWeights* characters)
    : fields_(settings.keyFields.data()),
      fieldCount_(settings.keyFieldCount),
      reverse_(settings.reverse),
      table_(table),
      characters_(characters),
      base_(base) {
  // One ascending field over the whole line: the commonest key of all.
  wholeLineAscending_ = fieldCount_ == 1 && fields_[0].column == 0 &&
                        fields_[0].length >= searchWindow - 1 && fields_[0].descending == 0;
  plainWholeLines_ = wholeLineAscending_ && table_ == nullptr && characters_ == nullptr;
  if (fieldCount_ != 0) {
    keyColumn_ = fields_[0].column;
    keyLength_ = fields_[0].length;
    keyDescending_ = fields_[0].descending != 0;
    const std::uint32_t top = characters_ == nullptr ? symbolCount - 1 : characters_->weightBound();
    endSymbol_ = keyDescending_ ? top : 0;
  }
}

// Negative: x first; positive: y first; 0: equal in this field.
int LineOrder::compareField(const KeyField& field, const std::uint8_t* x, std::uint32_t xLength,
                            const std::uint8_t* y, std::uint32_t yLength) const {
  const std::uint32_t column = field.column;
  const std::uint32_t fieldEnd = column + field.length;
  const std::uint32_t xEnd = xLength < fieldEnd ? xLength : fieldEnd;
  const std::uint32_t yEnd = yLength < fieldEnd ? yLength : fieldEnd;
  const std::uint32_t xSpan = xEnd > column ? xEnd - column : 0;
  const std::uint32_t ySpan = yEnd > column ? yEnd - column : 0;
  const std::uint32_t common = xSpan < ySpan ? xSpan : ySpan;
  x += column;
  y += column;
  if (characters_ != nullptr) return compareCharacters(*characters_, x, xSpan, y, ySpan);
  const int c =
      table_ == nullptr ? compareBytes(x, y, common) : compareWeights(table_, x, y, common);
  if (c != 0) return c;
  // The stretch that ends first, ending before the field does, comes first.
  return xSpan < ySpan ? -1 : (xSpan > ySpan ? 1 : 0);
}

int LineOrder::compareKeys(const LineRef& a, const LineRef& b) const {
  const std::uint8_t* aText = base_ + a.text;
  const std::uint8_t* bText = base_ + b.text;
  if (wholeLineAscending_) {
    // The field covers every line whole: no spans to cut.
    if (characters_ != nullptr)
      return compareCharacters(*characters_, aText, a.length, bText, b.length);
    const std::uint32_t common = a.length < b.length ? a.length : b.length;
    const int c = table_ == nullptr ? compareBytes(aText, bText, common)
                                    : compareWeights(table_, aText, bText, common);
    if (c != 0) return c;
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
  }
  for (std::uint32_t f = 0; f < fieldCount_; ++f) {
    const KeyField& field = fields_[f];
    // A descending field compares the two lines the other way round.
    const int c = field.descending == 0 ? compareField(field, aText, a.length, bText, b.length)
                                        : compareField(field, bText, b.length, aText, a.length);
    if (c != 0) return c;
  }
  return 0;
}

std::uint32_t LineOrder::sharedKeyBytes(const LineRef& a, const LineRef& b, std::uint32_t depth,
                                        std::uint32_t limit) const {
  // Past a parting of the boundaries no byte position is shared.
  if (characters_ != nullptr && depth > 0xFFFF) return 0;
  const std::uint32_t aEnd = keyEnd(a);
  const std::uint32_t bEnd = keyEnd(b);
  const std::uint32_t end = aEnd < bEnd ? aEnd : bEnd;
  const std::uint32_t from = keyColumn_ + depth;
  if (from >= end) return 0;
  const std::uint32_t n = end - from < limit ? end - from : limit;
  const std::uint8_t* x = base_ + a.text + from;
  const std::uint8_t* y = base_ + b.text + from;
  if (characters_ != nullptr) return unitStart(x, equalPrefix(x, y, n));
  return table_ == nullptr ? equalPrefix(x, y, n) : equalWeights(table_, x, y, n);
}

int LineOrder::compareKeysFrom(const LineRef& a, const LineRef& b, std::uint32_t depth) const {
  const std::uint32_t from = keyColumn_ + (characters_ != nullptr ? depth & 0xFFFF : depth);
  const std::uint32_t aEnd = keyEnd(a);
  const std::uint32_t bEnd = keyEnd(b);
  const std::uint32_t aSpan = aEnd > from ? aEnd - from : 0;
  const std::uint32_t bSpan = bEnd > from ? bEnd - from : 0;
  const std::uint8_t* x = base_ + a.text + from;
  const std::uint8_t* y = base_ + b.text + from;
  int c;
  if (characters_ != nullptr) {
    c = compareCharacters(*characters_, x, aSpan, y, bSpan);
  } else {
    const std::uint32_t common = aSpan < bSpan ? aSpan : bSpan;
    c = table_ == nullptr ? compareBytes(x, y, common) : compareWeights(table_, x, y, common);
    if (c == 0) c = aSpan < bSpan ? -1 : (aSpan > bSpan ? 1 : 0);
  }
  // A descending field compares the two lines the other way round.
  return keyDescending_ ? -c : c;
}

namespace {

// An agreement is the field that differs in its high 16 bits and the place
// of the differing unit in that field in its low ones: a field holds at most
// 65535 bytes, and a line at most 65519.
constexpr std::uint32_t agreementAt(std::uint32_t field, std::uint32_t place) {
  return field << 16 | place;
}

// Compares the stretches x[0, xn) and y[0, yn) from byte `from`, a place
// where they agree, by their bytes' weights (a table, or none for plain
// bytes): the order, and the place where they part.
KeyComparison compareStretchFrom(const std::uint8_t* table, const std::uint8_t* x, std::uint32_t xn,
                                 const std::uint8_t* y, std::uint32_t yn, std::uint32_t from) {
  const std::uint32_t common = xn < yn ? xn : yn;
  std::uint32_t i = from < common ? from : common;
  i += table == nullptr ? equalPrefix(x + i, y + i, common - i)
                        : equalWeights(table, x + i, y + i, common - i);
  if (i < common) {
    return {table == nullptr ? x[i] - y[i] : table[x[i]] - table[y[i]], i};
  }
  return {xn < yn ? -1 : (xn > yn ? 1 : 0), common};
}

}  // namespace

KeyComparison LineOrder::compareFieldsFrom(const LineRef& a, const LineRef& b,
                                           std::uint32_t agreement) const {
  const std::uint8_t* aText = base_ + a.text;
  const std::uint8_t* bText = base_ + b.text;
  std::uint32_t from = agreement & 0xFFFF;
  for (std::uint32_t f = agreement >> 16; f < fieldCount_; ++f, from = 0) {
    const KeyField& field = fields_[f];
    if (characters_ != nullptr) {
      // Units of equal weight may differ in length, so the place of a
      // difference is not one byte offset of both lines: only the field is
      // remembered.
      const int c = field.descending == 0 ? compareField(field, aText, a.length, bText, b.length)
                                          : compareField(field, bText, b.length, aText, a.length);
      if (c != 0) return {c, agreementAt(f, 0)};
      continue;
    }
    const std::uint32_t column = field.column;
    const std::uint32_t fieldEnd = column + field.length;
    const std::uint32_t aEnd = a.length < fieldEnd ? a.length : fieldEnd;
    const std::uint32_t bEnd = b.length < fieldEnd ? b.length : fieldEnd;
    const std::uint32_t aSpan = aEnd > column ? aEnd - column : 0;
    const std::uint32_t bSpan = bEnd > column ? bEnd - column : 0;
    const KeyComparison c =
        compareStretchFrom(table_, aText + column, aSpan, bText + column, bSpan, from);
    // A descending field compares the two lines the other way round.
    if (c.order != 0)
      return {field.descending == 0 ? c.order : -c.order, agreementAt(f, c.agreement)};
  }
  return {0, keysAgree};
}

std::uint32_t LineOrder::characterSymbol(const LineRef& line, std::uint32_t depth) const {
  const std::uint32_t end = keyEnd(line);
  const std::uint8_t* text = base_ + line.text;
  std::uint32_t p = keyColumn_ + (depth & 0xFFFF);
  for (std::uint32_t units = depth >> 16; units > 0 && p < end; --units) {
    p += CharacterWeights::lengthAt(text + p, end - p);
  }
  if (p >= end) return endSymbol_;
  const std::uint32_t weight = characters_->unitAt(text + p, end - p).weight;
  return keyDescending_ ? endSymbol_ - 1 - weight : weight + 1;
}

void sortBatch(std::span<LineRef> slots, const LineOrder& order) {
  if (slots.size() < 2) return;
  batch_sort::sortLines(slots.subspan(1), order);
}

}  // namespace mirvo
