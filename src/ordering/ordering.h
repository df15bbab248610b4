// The output order: `LineOrder` defines it, `sortBatch` applies it to a
// batch in memory, and the merge applies it to the heads of runs.
//
// The order is total: lines equal in every key field are ordered by their
// sequence numbers, so the sort is stable, and under /R their order is
// reversed too, which makes the /R output the exact reverse of the output
// without it.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <span>

#include "collate/character_weights.h"
#include "options/settings.h"
#include "ordering/key_reading.h"
#include "ordering/sort_places.h"
#include "streams/line_stream.h"

namespace mirvo {

// The outcome of comparing two lines' keys from where they are known to
// agree: `order` as `LineOrder::compareKeys` gives it, and `agreement`, how
// far the two keys agree (see `LineOrder::compareKeysFromAgreement`).
struct KeyComparison {
  int order;
  std::uint32_t agreement;
};

// Everything a comparison reads, gathered once per run: the key fields as
// they stand after the derived settings, the table (nullptr for plain
// bytes), the character weights when the text is compared as UTF-8
// characters instead (the table is then not used), and the base that
// `LineRef::text` is counted from.
class LineOrder {
 public:
  // The weight of a key byte, or the end of a key, as the radix sort sees
  // it: `symbol` gives 0 to 256 for bytes, and symbols in ascending order
  // are the order of the one key field.
  static constexpr std::uint32_t symbolCount = 257;

  LineOrder() = default;
  LineOrder(const SortSettings& settings, const std::uint8_t* table, const std::uint8_t* base,
            const CharacterWeights* characters = nullptr);

  // True when `a` comes before `b`. Lines with the same sequence are equal.
  bool before(const LineRef& a, const LineRef& b) const {
    if (a.sequence == b.sequence) return false;
    const int c = compareKeys(a, b);
    if (c != 0) return c < 0;
    return sequenceBefore(a, b);
  }

  // Negative when the key fields put `a` first, positive when `b`, 0 when
  // they are equal in every field; the sequences are not looked at.
  int compareKeys(const LineRef& a, const LineRef& b) const {
    if (!plainWholeLines_) return compareKeyFields(a, b);
    // The commonest order, compared here, where every caller inlines it.
    const std::uint32_t common = a.length < b.length ? a.length : b.length;
    const int c = order_detail::compareBytes(base_ + a.text, base_ + b.text, common);
    if (c != 0) return c;
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
  }

  // How far the keys of two lines agree, told of the one that comes later,
  // as a number that grows the further they agree: the field and the place
  // of the first unit where their weights differ (the end of a field's
  // stretch counts as a unit), and the later line's symbol there, a smaller
  // one giving a larger number; `keysAgree` is two keys equal in every
  // field. So for lines w, x, y whose keys do not come before w's, x's
  // agreement with w above y's means that x's key comes before y's and that
  // y agrees with x as it does with w; equal agreements mean that x and y
  // agree up to and with that place. A merge that keeps each line's
  // agreement with the line it lost to decides most matches by these
  // numbers alone and resumes the others behind the place. The number may
  // be coarser (under character weights it tells the field alone), never
  // finer.
  static constexpr std::uint32_t keysAgree = 0xFFFFFFFFu;
  static constexpr std::uint32_t agreementAt(std::uint32_t field, std::uint32_t place,
                                             std::uint32_t laterSymbol) {
    // A field holds at most 65535 bytes, and there are at most 64 fields.
    return field << 25 | place << 9 | (symbolCount - 1 - laterSymbol);
  }
  // True when agreements tell places within a field, so that they can tell
  // two lines apart that differ in the same field; false under character
  // weights, where only the field is told.
  bool agreementsHavePlaces() const { return characters_ == nullptr; }
  // Compares the keys of `a` and `b`, which agree at least as far as
  // `agreement` says (0: nothing is known), and gives the agreement of the
  // later one with the earlier.
  KeyComparison compareKeysFromAgreement(const LineRef& a, const LineRef& b,
                                         std::uint32_t agreement) const {
    if (agreement == keysAgree) return {0, keysAgree};
    if (!plainWholeLines_) return compareFieldsFrom(a, b, agreement);
    // The commonest order, compared here, where every caller inlines it.
    const std::uint32_t common = a.length < b.length ? a.length : b.length;
    const std::uint8_t* x = base_ + a.text;
    const std::uint8_t* y = base_ + b.text;
    const std::uint32_t from = agreement == 0 ? 0 : (agreement >> 9) + 1;
    std::uint32_t i = from < common ? from : common;
    i += order_detail::equalPrefix(x + i, y + i, common - i);
    if (i < common) {
      return x[i] < y[i] ? KeyComparison{-1, agreementAt(0, i, y[i] + 1u)}
                         : KeyComparison{1, agreementAt(0, i, x[i] + 1u)};
    }
    if (a.length == b.length) return {0, keysAgree};
    return a.length < b.length ? KeyComparison{-1, agreementAt(0, i, y[i] + 1u)}
                               : KeyComparison{1, agreementAt(0, i, x[i] + 1u)};
  }

  // The order of two lines equal in every key field.
  bool sequenceBefore(const LineRef& a, const LineRef& b) const {
    return reverse_ ? a.sequence > b.sequence : a.sequence < b.sequence;
  }

  // True when the order is one key field, so that a sort may split lines
  // by the symbol of one unit of the key at a time: a byte, or under UTF-8
  // character weights a character or a byte of an ill-formed sequence. The
  // one place that says which orders allow it.
  bool sortsBySymbols() const { return fieldCount_ == 1; }
  // True when `symbol` gives no more than 0 to 256: no character weights.
  bool symbolsAreBytes() const { return characters_ == nullptr; }

  // The symbol of `line` at `depth` of its key field, the end of the
  // field's stretch included, so that two lines whose symbols agree up to
  // a depth and then differ are ordered as the smaller symbol says; lines
  // whose symbols agree up to the end are equal in the key. A depth is a
  // byte of the key field, which gives a symbol of 0 to 256. Under
  // character weights the symbol is the next weight: a depth below
  // `keptDepth` is a byte where the weighing of every line of the range
  // stands at a unit boundary; `keptDepth` + k is weight k of the key, as
  // the places keep it for the line's sequence (see `radixStart`); from
  // `ownPlaces` on, each line's weighing stands where the places keep it
  // (a and ä part there: the next weight starts at another byte in each),
  // plus the depth's bytes above `ownPlaces`. The lines of one sort must
  // then have distinct sequences, as a batch has. Only when
  // `sortsBySymbols`.
  static constexpr std::uint32_t keptDepth = 1u << 30;
  static constexpr std::uint32_t ownPlaces = 1u << 31;
  // The depth a radix sort of `lines` starts from: 0, or under character
  // weights, where every weight fits 21 bits and the places have room for
  // weights, `keptDepth`: the first weights of each line's key, as many as
  // the places keep per line, are then weighed once, when the sort first
  // asks for them, and read from the places from then on, and the places
  // keep where each line's weighing stands after them.
  std::uint32_t radixStart(const LineRef* lines, std::uint32_t count, SortPlaces& places) const {
    return characters_ == nullptr ? 0 : characterRadixStart(lines, count, places);
  }
  std::uint32_t symbol(const LineRef& line, std::uint32_t depth, SortPlaces& places) const {
    if (characters_ != nullptr) {
      const std::uint32_t k = depth - keptDepth;
      if (k < places.keptCount()) return weightSymbol(keptWeight(line, k, places));
      return characterSymbol(line, depth, places);
    }
    order_detail::countLooks(1);
    const std::uint32_t p = keyColumn_ + depth;
    if (depth >= keyLength_ || p >= line.length) return endSymbol_;
    const std::uint8_t byte = base_[line.text + p];
    const std::uint32_t weight = table_ == nullptr ? byte : table_[byte];
    return keyDescending_ ? 255 - weight : weight + 1;
  }
  // The depth after the symbol at `depth` in each of `lines`, which share
  // that symbol and not the end: the next byte, or under character weights
  // each line's weighing one weight further on, at one byte for all where
  // it can be.
  std::uint32_t depthAfter(const LineRef* lines, std::uint32_t count, std::uint32_t depth,
                           SortPlaces& places) const {
    if (characters_ == nullptr) return depth + 1;
    return characterDepthAfter(lines, count, depth, places);
  }
  std::uint32_t endSymbol() const { return endSymbol_; }

  // `symbol` at one depth of kept weights for line after line, with what it
  // reads of the order and the places settled once: for the passes of the
  // radix sort over a range. Empty at any other depth.
  class KeptSymbols {
   public:
    KeptSymbols() = default;
    KeptSymbols(const LineOrder& order, SortPlaces& places, std::uint32_t k)
        : order_(&order),
          places_(&places),
          records_(places.records()),
          stride_(places.stride()),
          word_(k / SortPlaces::weightsPerWord),
          shift_(SortPlaces::weightBits *
                 (SortPlaces::weightsPerWord - 1 - k % SortPlaces::weightsPerWord)),
          fillTo_(aheadOf(word_, places)),
          descending_(order.keyDescending_),
          endSymbol_(order.endSymbol_) {}
    explicit operator bool() const { return order_ != nullptr; }
    std::uint32_t operator()(const LineRef& line) const {
      const std::uint64_t* record = records_ + std::size_t{line.sequence} * stride_;
      if ((record[0] >> SortPlaces::filledShift) <= word_)
        order_->fillKept(line, fillTo_, *places_);
      const auto weight =
          static_cast<std::uint32_t>(record[1 + word_] >> shift_ & SortPlaces::weightMask);
      if (!descending_) return weight;  // the end, 0, is the end symbol
      return weight == 0 ? endSymbol_ : endSymbol_ - weight;
    }

   private:
    const LineOrder* order_ = nullptr;
    SortPlaces* places_ = nullptr;
    const std::uint64_t* records_ = nullptr;
    std::uint32_t stride_ = 0;
    std::uint32_t word_ = 0;
    std::uint32_t shift_ = 0;
    std::uint32_t fillTo_ = 0;
    bool descending_ = false;
    std::uint32_t endSymbol_ = 0;
  };
  KeptSymbols keptSymbols(std::uint32_t depth, SortPlaces& places) const {
    const std::uint32_t k = depth - keptDepth;
    if (characters_ == nullptr || k >= places.keptCount()) return {};
    return {*this, places, k};
  }

  // Under character weights, for those who keep weights of their own (the
  // merge's heads): the weights, the weighing of the first key field's
  // stretch of `line` from its start, a weight as a symbol of that field
  // (0 the end, see `symbol`), and the order of the rest of two weighings
  // from where they stand, the field's direction applied.
  const CharacterWeights* characterWeights() const { return characters_; }
  order_detail::WeightCursor keyCursor(const LineRef& line) const {
    return order_detail::WeightCursor{base_ + line.text, keyColumn_, keyEnd(line)};
  }
  std::uint32_t weightSymbol(std::uint32_t weight) const {
    if (weight == 0) return endSymbol_;
    return keyDescending_ ? endSymbol_ - weight : weight;
  }
  int compareWeighings(const order_detail::WeightCursor& x,
                       const order_detail::WeightCursor& y) const;
  // The weights of the eight key bytes from byte `depth` on as one number,
  // the first in the high byte, 0 for each byte past the end of the key's
  // stretch, and all inverted for a descending field: when the numbers of
  // two lines that agree before `depth` differ, the smaller one's line
  // comes first; when they are equal, the lines still may differ. Only
  // when `symbolsAreBytes` and `sortsBySymbols`.
  // Under character weights the same for the three kept weights from
  // `depth` on, a depth of kept weights; `keyWordsAt` tells whether an
  // order gives either at a depth.
  bool keyWordsAt(std::uint32_t depth, const SortPlaces& places) const {
    return characters_ == nullptr || depth - keptDepth < places.keptCount();
  }
  std::uint64_t keptWord(const LineRef& line, std::uint32_t depth, SortPlaces& places) const;
  std::uint64_t keyWord(const LineRef& line, std::uint32_t depth) const {
    return keyWords().word(line, depth);
  }
  // The eight key bytes from byte `depth` on as a symbol of the radix
  // sort: `keyWord`, and how many of the eight bytes the key's stretch has,
  // ranked so that of two equal words the shorter stretch, a beginning of
  // the other, comes first in an ascending field and last in a descending
  // one: the count in an ascending field, 16 less it in a descending one.
  // `ended`: the stretch ends within the eight bytes, so lines of one such
  // symbol are equal in the key. Only when `symbolsAreBytes` and
  // `sortsBySymbols`.
  struct WordSymbol {
    std::uint64_t word;
    std::uint32_t rank;
    bool ended() const { return rank != 8; }
    auto operator<=>(const WordSymbol&) const = default;
  };
  // What key words and word symbols are read with, taken once for a walk
  // over many lines, so that it stays at hand.
  class KeyWords {
   public:
    std::uint64_t word(const LineRef& line, std::uint32_t depth) const {
      return wordOf(line, depth, bytesAt(line, depth));
    }
    WordSymbol symbol(const LineRef& line, std::uint32_t depth) const {
      const std::uint32_t n = bytesAt(line, depth);
      return WordSymbol{wordOf(line, depth, n), descending_ ? 16 - n : n};
    }

   private:
    friend class LineOrder;
    KeyWords(const std::uint8_t* base, const std::uint8_t* table, std::uint32_t column,
             std::uint32_t fieldEnd, bool descending)
        : base_(base),
          table_(table),
          column_(column),
          fieldEnd_(fieldEnd),
          descending_(descending) {}
    // How many of the eight key bytes from byte `depth` on the key's
    // stretch has.
    std::uint32_t bytesAt(const LineRef& line, std::uint32_t depth) const {
      const std::uint32_t p = column_ + depth;
      const std::uint32_t end = line.length < fieldEnd_ ? line.length : fieldEnd_;
      return p >= end ? 0 : (end - p < 8 ? end - p : 8);
    }
    // The word of the `n` key bytes from byte `depth` on.
    std::uint64_t wordOf(const LineRef& line, std::uint32_t depth, std::uint32_t n) const {
      order_detail::countLooks(1);
      std::uint64_t w = 0;
      if (n != 0) {
        const std::uint8_t* bytes = base_ + line.text + column_ + depth;
        if (table_ != nullptr) {
          for (std::uint32_t i = 0; i < n; ++i)
            w |= std::uint64_t{table_[bytes[i]]} << (56 - 8 * i);
        } else if (n == 8) {
          w = __builtin_bswap64(order_detail::word(bytes));
        } else {
          std::uint8_t padded[8] = {};
          std::memcpy(padded, bytes, n);
          w = __builtin_bswap64(order_detail::word(padded));
        }
      }
      return descending_ ? ~w : w;
    }
    const std::uint8_t* base_;
    const std::uint8_t* table_;
    std::uint32_t column_;
    std::uint32_t fieldEnd_;
    bool descending_;
  };
  KeyWords keyWords() const {
    return KeyWords(base_, table_, keyColumn_, keyColumn_ + keyLength_, keyDescending_);
  }
  // How many bytes of the key field, from `depth` on and at most `limit`,
  // `a` and `b` have with equal symbols: equal bytes, and under a table
  // bytes of equal weight; under character weights equal bytes cut back to
  // a unit boundary where the weighing of both lines goes on whatever came
  // before, at or before the unit that holds the first difference (none
  // while a line is inside an expansion). The least of this over the lines
  // of a range is such a boundary for every one of them, and the depth plus
  // it is where they go on. Only when `sortsBySymbols`.
  std::uint32_t sharedKeyBytes(const LineRef& a, const LineRef& b, std::uint32_t depth,
                               const SortPlaces& places, std::uint32_t limit = 0xFFFFFFFFu) const;
  // The same under character weights for the stretches of two keys from
  // a unit boundary where each one's weighing stands between steps: how
  // many of the bytes at `x` and `y`, of which `xLeft` and `yLeft` are left
  // of the key's stretch, weigh alike, at most `limit`.
  std::uint32_t alikeWeighedBytes(const std::uint8_t* x, std::uint32_t xLeft, const std::uint8_t* y,
                                  std::uint32_t yLeft, std::uint32_t limit) const;
  // `compareKeys` for lines whose symbols agree before `depth`: the key
  // field is compared from there on. Only when `sortsBySymbols`.
  int compareKeysFrom(const LineRef& a, const LineRef& b, std::uint32_t depth,
                      SortPlaces& places) const;

 private:
  int compareKeyFields(const LineRef& a, const LineRef& b) const;
  int compareField(const KeyField& field, const std::uint8_t* x, std::uint32_t xLength,
                   const std::uint8_t* y, std::uint32_t yLength) const;
  std::uint32_t characterSymbol(const LineRef& line, std::uint32_t depth,
                                const SortPlaces& places) const;
  // `compareKeysFrom` before the field's direction, from byte `from`, or
  // under character weights from where the weighing stands at `depth`.
  int compareBytesFrom(const LineRef& a, const LineRef& b, std::uint32_t from) const;
  int compareCharactersFrom(const LineRef& a, const LineRef& b, std::uint32_t depth,
                            SortPlaces& places) const;
  std::uint32_t characterRadixStart(const LineRef* lines, std::uint32_t count,
                                    SortPlaces& places) const;
  // Kept weight k of `line` (below `SortPlaces::keptCount`), weighed now
  // with the rest of its word if it is not yet.
  std::uint32_t keptWeight(const LineRef& line, std::uint32_t k, SortPlaces& places) const {
    const std::uint32_t w = k / SortPlaces::weightsPerWord;
    if (places.filledWords(line.sequence) <= w) fillKept(line, aheadOf(w, places), places);
    const std::uint32_t shift =
        SortPlaces::weightBits * (SortPlaces::weightsPerWord - 1 - k % SortPlaces::weightsPerWord);
    return static_cast<std::uint32_t>(places.kept(line.sequence)[w] >> shift &
                                      SortPlaces::weightMask);
  }
  // The words a line's weighing fills once word w is asked for: two more
  // than that, as splits and comparisons that reach a word mostly go on to
  // the next, and each fill costs the line's state once (the text of a
  // German batch: 9 weights at the first fill weigh fewer weights that no
  // step reads than they save in fills).
  static std::uint32_t aheadOf(std::uint32_t w, const SortPlaces& places) {
    return w + 3 < places.keptWords() ? w + 3 : places.keptWords();
  }
  // Weighs the words of kept weights of `line` up to word `words`.
  void fillKept(const LineRef& line, std::uint32_t words, SortPlaces& places) const;
  // The order of two lines' kept weights from weight k on (`rest`: alike
  // in all of them, none an end, so the rest of the keys decides); and how
  // many weights from k on, at most `limit`, the two have alike before a
  // difference or the key's end.
  struct KeptComparison {
    int order;
    bool rest;
  };
  KeptComparison compareKeptFrom(const LineRef& a, const LineRef& b, std::uint32_t k,
                                 SortPlaces& places) const;
  std::uint32_t sharedKept(const LineRef& a, const LineRef& b, std::uint32_t k, std::uint32_t limit,
                           SortPlaces& places) const;
  std::uint32_t characterDepthAfter(const LineRef* lines, std::uint32_t count, std::uint32_t depth,
                                    SortPlaces& places) const;
  // Under character weights: the weighing of `line` where it stands at
  // `depth` of the batch sort (not a depth of kept weights); the weighing
  // from byte `position` with `taken` weights of the step there taken; and
  // the state that keeps where a weighing stands.
  order_detail::WeightCursor cursorAt(const LineRef& line, std::uint32_t depth,
                                      const SortPlaces& places) const;
  order_detail::WeightCursor weighingFrom(const LineRef& line, std::uint32_t position,
                                          std::uint32_t taken) const;
  static SortPlaces::State stateOf(const order_detail::WeightCursor& cursor,
                                   std::uint32_t filledWords) {
    return cursor.moreCount == 0 ? SortPlaces::State{cursor.position, 0, filledWords}
                                 : SortPlaces::State{cursor.start, cursor.taken, filledWords};
  }
  KeyComparison compareFieldsFrom(const LineRef& a, const LineRef& b,
                                  std::uint32_t agreement) const;
  // Where the first key field's stretch of `line` ends: the field's end, or
  // the line's when it is shorter.
  std::uint32_t keyEnd(const LineRef& line) const {
    const std::uint32_t fieldEnd = keyColumn_ + keyLength_;
    return line.length < fieldEnd ? line.length : fieldEnd;
  }
  const KeyField* fields_ = nullptr;
  std::uint32_t fieldCount_ = 0;
  bool reverse_ = false;
  bool wholeLineAscending_ = false;
  bool plainWholeLines_ = false;  // and plain bytes
  const std::uint8_t* table_ = nullptr;
  const CharacterWeights* characters_ = nullptr;
  const std::uint8_t* base_ = nullptr;
  // The first key field, for `symbol`.
  std::uint32_t keyColumn_ = 0;
  std::uint32_t keyLength_ = 0;
  bool keyDescending_ = false;
  std::uint32_t endSymbol_ = 0;
};

// A line order with the places of one batch sort: the members that the
// sort's algorithms (batch_sort.h) ask of an order.
class PlacedOrder {
 public:
  PlacedOrder(const LineOrder& order, SortPlaces& places) : order_(order), places_(places) {}

  bool before(const LineRef& a, const LineRef& b) const { return order_.before(a, b); }
  int compareKeys(const LineRef& a, const LineRef& b) const { return order_.compareKeys(a, b); }
  bool sequenceBefore(const LineRef& a, const LineRef& b) const {
    return order_.sequenceBefore(a, b);
  }
  bool sortsBySymbols() const { return order_.sortsBySymbols(); }
  bool symbolsAreBytes() const { return order_.symbolsAreBytes(); }
  std::uint32_t radixStart(const LineRef* lines, std::uint32_t count) const {
    return order_.radixStart(lines, count, places_);
  }
  std::uint32_t symbol(const LineRef& line, std::uint32_t depth) const {
    return order_.symbol(line, depth, places_);
  }
  std::uint32_t depthAfter(const LineRef* lines, std::uint32_t count, std::uint32_t depth) const {
    return order_.depthAfter(lines, count, depth, places_);
  }
  std::uint32_t endSymbol() const { return order_.endSymbol(); }
  LineOrder::KeptSymbols keptSymbols(std::uint32_t depth) const {
    return order_.keptSymbols(depth, places_);
  }
  bool keyWordsAt(std::uint32_t depth) const { return order_.keyWordsAt(depth, places_); }
  std::uint64_t keyWord(const LineRef& line, std::uint32_t depth) const {
    return order_.symbolsAreBytes() ? order_.keyWord(line, depth)
                                    : order_.keptWord(line, depth, places_);
  }
  LineOrder::KeyWords keyWords() const { return order_.keyWords(); }
  std::uint32_t sharedKeyBytes(const LineRef& a, const LineRef& b, std::uint32_t depth,
                               std::uint32_t limit = 0xFFFFFFFFu) const {
    return order_.sharedKeyBytes(a, b, depth, places_, limit);
  }
  int compareKeysFrom(const LineRef& a, const LineRef& b, std::uint32_t depth) const {
    return order_.compareKeysFrom(a, b, depth, places_);
  }

 private:
  const LineOrder& order_;
  SortPlaces& places_;
};

// Sorts `slots[1]` to the last slot by `order` (batch_sort.h), keeping
// what it weighs in `places` (those of the run, see `SortPlaces`), or in
// places of its own; `slots[0]`, the scratch slot of the LineIndex, is left
// alone. A batch of n lines is the LineIndex's slots 0 to n.
void sortBatch(std::span<LineRef> slots, const LineOrder& order, SortPlaces& places);
void sortBatch(std::span<LineRef> slots, const LineOrder& order);

}  // namespace mirvo
