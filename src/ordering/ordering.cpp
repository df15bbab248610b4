// Line comparison by key fields, and the in-memory sort of a batch.
#include "ordering/ordering.h"

#include <cstring>
#include <span>

#include "ordering/batch_sort.h"

namespace mirvo {

namespace {

using order_detail::compareBytes;
using order_detail::equalPrefix;
using order_detail::WeightCursor;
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

// Where the weighing of x and y, two stretches that start at a unit
// boundary of their weighing and whose first k bytes are alike, can go on
// after those bytes have been skipped unseen: the start of the unit that
// holds byte k, or an earlier unit boundary, so that no contraction that
// the skipped bytes may start is cut. Before a unit that cannot continue a
// contraction (an ill-formed byte or the end included) the weighing of
// each stretch is at a boundary whatever came before; the alike bytes
// before it weigh alike.
inline std::uint32_t resumePoint(const CharacterWeights& weights, const std::uint8_t* x,
                                 std::uint32_t xn, const std::uint8_t* y, std::uint32_t yn,
                                 std::uint32_t k) {
  std::uint32_t r = unitStart(x, k);
  while (r != 0 && (weights.continuesAt(x + r, xn - r) || weights.continuesAt(y + r, yn - r))) {
    r = unitStart(x, r - 1);
  }
  return r;
}

// Skips the bytes that two cursors, each at a unit boundary, have alike, up
// to where `resumePoint` lets the weighing go on; false when the rest of
// the two stretches is alike. `*skipFrom`: where x's next skip may start.
inline bool skipAlikeBytes(const CharacterWeights& weights, WeightCursor& cx, WeightCursor& cy,
                           std::uint32_t* skipFrom) {
  const std::uint32_t xLeft = cx.end > cx.position ? cx.end - cx.position : 0;
  const std::uint32_t yLeft = cy.end > cy.position ? cy.end - cy.position : 0;
  const std::uint8_t* xs = cx.text + cx.position;
  const std::uint8_t* ys = cy.text + cy.position;
  const std::uint32_t k = equalPrefix(xs, ys, xLeft < yLeft ? xLeft : yLeft);
  if (k == xLeft && k == yLeft) return false;
  *skipFrom = cx.position + k + 1;
  const std::uint32_t r = k == 0 ? 0 : resumePoint(weights, xs, xLeft, ys, yLeft, k);
  cx.position += r;
  cy.position += r;
  return true;
}

// Compares the rest of two stretches as UTF-8 text, weight by weight; the
// stretch that runs out of weights first comes first. Where both weighings
// stand at a unit boundary, equal bytes are skipped unseen and the
// weighing resumes where `resumePoint` says; after two equal weights each
// line goes on with its own next weight. Once a skip has stopped, the next
// one waits until x's weighing has passed the byte where it stopped, so
// that no byte is looked at more than a few times.
inline int compareCharacters(const CharacterWeights& weights, WeightCursor cx, WeightCursor cy) {
  std::uint32_t skipFrom = 0;
  for (;;) {
    if (cx.moreCount == 0 && cy.moreCount == 0 && cx.position >= skipFrom &&
        !skipAlikeBytes(weights, cx, cy, &skipFrom)) {
      return 0;
    }
    const std::uint32_t wx = cx.next(weights);
    const std::uint32_t wy = cy.next(weights);
    if (wx != wy) return wx < wy ? -1 : 1;
    if (wx == 0) return 0;
  }
}

inline int compareCharacters(const CharacterWeights& weights, const std::uint8_t* x,
                             std::uint32_t xn, const std::uint8_t* y, std::uint32_t yn) {
  return compareCharacters(weights, WeightCursor{x, 0, xn}, WeightCursor{y, 0, yn});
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
                        fields_[0].length >= searchWindow - 1 && !fields_[0].descending;
  plainWholeLines_ = wholeLineAscending_ && table_ == nullptr && characters_ == nullptr;
  if (fieldCount_ != 0) {
    keyColumn_ = fields_[0].column;
    keyLength_ = fields_[0].length;
    keyDescending_ = fields_[0].descending;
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

int LineOrder::compareKeyFields(const LineRef& a, const LineRef& b) const {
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
    const int c = !field.descending ? compareField(field, aText, a.length, bText, b.length)
                                    : compareField(field, bText, b.length, aText, a.length);
    if (c != 0) return c;
  }
  return 0;
}

std::uint32_t LineOrder::sharedKeyBytes(const LineRef& a, const LineRef& b, std::uint32_t depth,
                                        const SortPlaces& places, std::uint32_t limit) const {
  const std::uint32_t aEnd = keyEnd(a);
  const std::uint32_t bEnd = keyEnd(b);
  std::uint32_t aFrom = keyColumn_ + depth;
  std::uint32_t bFrom = aFrom;
  if (characters_ != nullptr && depth - keptDepth < places.keptCount()) return 0;
  if (characters_ != nullptr && depth >= ownPlaces) {
    const WeightCursor x = cursorAt(a, depth, places);
    const WeightCursor y = cursorAt(b, depth, places);
    if (x.moreCount != 0 || y.moreCount != 0) return 0;
    aFrom = x.position;
    bFrom = y.position;
  }
  if (aFrom >= aEnd || bFrom >= bEnd) return 0;
  const std::uint32_t aLeft = aEnd - aFrom;
  const std::uint32_t bLeft = bEnd - bFrom;
  const std::uint8_t* x = base_ + a.text + aFrom;
  const std::uint8_t* y = base_ + b.text + bFrom;
  if (characters_ != nullptr) return alikeWeighedBytes(x, aLeft, y, bLeft, limit);
  const std::uint32_t common = aLeft < bLeft ? aLeft : bLeft;
  const std::uint32_t n = common < limit ? common : limit;
  return table_ == nullptr ? equalPrefix(x, y, n) : equalWeights(table_, x, y, n);
}

std::uint32_t LineOrder::alikeWeighedBytes(const std::uint8_t* x, std::uint32_t xLeft,
                                           const std::uint8_t* y, std::uint32_t yLeft,
                                           std::uint32_t limit) const {
  const std::uint32_t common = xLeft < yLeft ? xLeft : yLeft;
  const std::uint32_t shared = equalPrefix(x, y, common < limit ? common : limit);
  return shared == 0 ? 0 : resumePoint(*characters_, x, xLeft, y, yLeft, shared);
}

int LineOrder::compareKeysFrom(const LineRef& a, const LineRef& b, std::uint32_t depth,
                               SortPlaces& places) const {
  const int c = characters_ != nullptr ? compareCharactersFrom(a, b, depth, places)
                                       : compareBytesFrom(a, b, keyColumn_ + depth);
  // A descending field compares the two lines the other way round.
  return keyDescending_ ? -c : c;
}

int LineOrder::compareBytesFrom(const LineRef& a, const LineRef& b, std::uint32_t from) const {
  const std::uint32_t aEnd = keyEnd(a);
  const std::uint32_t bEnd = keyEnd(b);
  const std::uint32_t aSpan = aEnd > from ? aEnd - from : 0;
  const std::uint32_t bSpan = bEnd > from ? bEnd - from : 0;
  const std::uint8_t* x = base_ + a.text + from;
  const std::uint8_t* y = base_ + b.text + from;
  const std::uint32_t common = aSpan < bSpan ? aSpan : bSpan;
  const int c =
      table_ == nullptr ? compareBytes(x, y, common) : compareWeights(table_, x, y, common);
  if (c != 0) return c;
  return aSpan < bSpan ? -1 : (aSpan > bSpan ? 1 : 0);
}

int LineOrder::compareWeighings(const WeightCursor& x, const WeightCursor& y) const {
  const int c = compareCharacters(*characters_, x, y);
  return keyDescending_ ? -c : c;
}

int LineOrder::compareCharactersFrom(const LineRef& a, const LineRef& b, std::uint32_t depth,
                                     SortPlaces& places) const {
  const std::uint32_t k = depth - keptDepth;
  if (k < places.keptCount()) {
    const KeptComparison c = compareKeptFrom(a, b, k, places);
    if (!c.rest) return c.order;
    // Alike in every kept weight: the rest, from where each weighing stands.
    const SortPlaces::State sa = places.state(a.sequence);
    const SortPlaces::State sb = places.state(b.sequence);
    return compareCharacters(*characters_, weighingFrom(a, sa.position, sa.taken),
                             weighingFrom(b, sb.position, sb.taken));
  }
  return compareCharacters(*characters_, cursorAt(a, depth, places), cursorAt(b, depth, places));
}

namespace {

// Where two stretches part: the order of their first unequal weights, the
// place, and each one's weight there, or -1 where it has ended.
struct Parting {
  int order;
  std::uint32_t place;
  int xWeight;
  int yWeight;
};

// Compares the stretches x[0, xn) and y[0, yn) from byte `from`, a place
// up to which they agree, by their bytes' weights (a table, or none for
// plain bytes).
Parting compareStretchFrom(const std::uint8_t* table, const std::uint8_t* x, std::uint32_t xn,
                           const std::uint8_t* y, std::uint32_t yn, std::uint32_t from) {
  const std::uint32_t common = xn < yn ? xn : yn;
  std::uint32_t i = from < common ? from : common;
  i += table == nullptr ? equalPrefix(x + i, y + i, common - i)
                        : equalWeights(table, x + i, y + i, common - i);
  const int wx = i < xn ? (table == nullptr ? x[i] : table[x[i]]) : -1;
  const int wy = i < yn ? (table == nullptr ? y[i] : table[y[i]]) : -1;
  return {wx - wy, i, wx, wy};
}

// The order and the agreement of two lines whose stretches of field f part
// as `p` says. A descending field orders the other way round, its end last.
KeyComparison partingInField(std::uint32_t f, bool descending, const Parting& p) {
  const int order = descending ? -p.order : p.order;
  const int later = order < 0 ? p.yWeight : p.xWeight;
  std::uint32_t symbol = 0;
  if (later < 0) {
    symbol = descending ? LineOrder::symbolCount - 1 : 0;
  } else {
    symbol = descending ? 255 - static_cast<std::uint32_t>(later)
                        : static_cast<std::uint32_t>(later) + 1;
  }
  return {order, LineOrder::agreementAt(f, p.place, symbol)};
}

}  // namespace

KeyComparison LineOrder::compareFieldsFrom(const LineRef& a, const LineRef& b,
                                           std::uint32_t agreement) const {
  const std::uint8_t* aText = base_ + a.text;
  const std::uint8_t* bText = base_ + b.text;
  // The lines agree up to and with the place that `agreement` tells.
  std::uint32_t from = agreement == 0 ? 0 : ((agreement >> 9) & 0xFFFF) + 1;
  for (std::uint32_t f = agreement >> 25; f < fieldCount_; ++f, from = 0) {
    const KeyField& field = fields_[f];
    if (characters_ != nullptr) {
      // Units of equal weight may differ in length, so the place of a
      // difference is not one byte offset of both lines: only the field is
      // told.
      const int c = !field.descending ? compareField(field, aText, a.length, bText, b.length)
                                      : compareField(field, bText, b.length, aText, a.length);
      if (c != 0) return {c, f << 25};
      continue;
    }
    const std::uint32_t column = field.column;
    const std::uint32_t fieldEnd = column + field.length;
    const std::uint32_t aEnd = a.length < fieldEnd ? a.length : fieldEnd;
    const std::uint32_t bEnd = b.length < fieldEnd ? b.length : fieldEnd;
    const std::uint32_t aSpan = aEnd > column ? aEnd - column : 0;
    const std::uint32_t bSpan = bEnd > column ? bEnd - column : 0;
    const Parting p =
        compareStretchFrom(table_, aText + column, aSpan, bText + column, bSpan, from);
    if (p.order != 0) return partingInField(f, field.descending, p);
  }
  return {0, keysAgree};
}

void sortBatch(std::span<LineRef> slots, const LineOrder& order, SortPlaces& places) {
  if (slots.size() < 2) return;
  batch_sort::sortLines(slots.subspan(1), PlacedOrder(order, places));
}

void sortBatch(std::span<LineRef> slots, const LineOrder& order) {
  SortPlaces places;
  sortBatch(slots, order, places);
}

}  // namespace mirvo
