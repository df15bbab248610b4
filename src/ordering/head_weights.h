// The order a merge plays its heads by: `LineOrder`, with the weights of
// each head kept once weighed when the key is compared as UTF-8 characters.
//
// Under character weights a comparison steps through both keys with the
// weights' decoder, and in a merge the same head meets several others
// before it is written, mostly heads that share a long beginning with it.
// So for one key field this order keeps, for each head, the symbols of its
// key's weights (see `LineOrder::weightSymbol`) as far as a match has
// needed them, up to `heldWeights`, and where its weighing stands behind
// them: each weight of a head is weighed once, however many matches read
// it. Two heads that part within them are ordered by comparing numbers,
// and their agreement tells the weight where they part and the later
// head's symbol there, so that the loser tree decides most matches by
// agreements alone and resumes the others behind that weight; heads that
// agree in all of them go on from where each one's weighing stands. Every
// other order (bytes, a table, several key fields, weights too large for
// 21 bits) is played by `LineOrder` itself.
//
// A head's weights are those of the line it was loaded with: a head that
// changes is loaded again before it plays. A run's next head shares most of
// its key with the line it follows, in the same buffer: it takes over the
// weights of the bytes they share (`takeOverShared`), and only the rest is
// weighed. 32 heads and the line a head follows, 64 weights each with the
// byte where each one's step ends: about 17 KB, whatever the work area.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

#include "ordering/ordering.h"
#include "streams/line_stream.h"

namespace mirvo {

class HeadWeights {
 public:
  static constexpr std::uint32_t maxHeads = 32;
  static constexpr std::uint32_t heldWeights = 64;

  explicit HeadWeights(const LineOrder& order);

  // True when heads are weighed here: character weights, one key field.
  bool holdsWeights() const { return holds_; }

  // `head`, whose sequence (0 to 31) names its run, is the run's new head:
  // nothing of it is weighed yet.
  void load(const LineRef& head) {
    if (!holds_) return;
    Held& held = heldOf(head);
    held.count = 0;
    held.complete = false;
    held.rest = order_.keyCursor(head);
  }
  // Keeps what is weighed of `head` as the line that its run's next head
  // follows, before that head is loaded.
  void keepAsPrevious(const LineRef& head) {
    if (holds_) std::swap(slot_[head.sequence], previousSlot_);
  }
  // A loaded head that follows the line kept by `keepAsPrevious`, which is
  // still in its buffer, takes over that line's weights of the bytes that
  // both weigh alike, as far as that line is weighed.
  void takeOverShared(const LineRef& head);

  // As `LineOrder::compareKeysFromAgreement`, for two loaded heads.
  KeyComparison compareKeysFromAgreement(const LineRef& a, const LineRef& b,
                                         std::uint32_t agreement) const {
    if (!holds_) return order_.compareKeysFromAgreement(a, b, agreement);
    return compareHeld(heldOf(a), heldOf(b), agreement);
  }
  // The same for a loaded head and the line its run held before it, which
  // `keepAsPrevious` kept and which must still be in its buffer.
  KeyComparison compareWithPrevious(const LineRef& head, const LineRef& previous) const {
    if (!holds_) return order_.compareKeysFromAgreement(head, previous, 0);
    // Whatever the head took over from that line, the two share.
    Held& held = heldOf(head);
    return compareHeld(held, held_[previousSlot_], held.count << symbolBits);
  }
  bool sequenceBefore(const LineRef& a, const LineRef& b) const {
    return order_.sequenceBefore(a, b);
  }
  // True when an agreement tells more than the key field where two heads
  // part, so that keeping it saves comparisons.
  bool agreementsHavePlaces() const { return holds_ || order_.agreementsHavePlaces(); }

 private:
  static constexpr std::uint32_t symbolBits = 21;
  static constexpr std::uint32_t symbolMask = (1u << symbolBits) - 1;
  // Heads that part at held weight i agree as (i + 1) << symbolBits, plus
  // the complement of the later one's symbol there; heads alike in all the
  // held weights that part behind them agree as `beyondHeld`.
  static constexpr std::uint32_t beyondHeld = (heldWeights + 1) << symbolBits;

  // Where a weight's step ends in its line, and whether the weight is its
  // step's last; the end of the key has no step.
  static constexpr std::uint32_t lastOfStep = 1u << 31;
  static constexpr std::uint32_t noStep = lastOfStep - 1;

  struct Held {
    std::array<std::uint32_t, heldWeights> symbols{};
    std::array<std::uint32_t, heldWeights> stepEnds{};
    std::uint32_t count = 0;            // weighed so far
    bool complete = false;              // the key's end is the last of them
    order_detail::WeightCursor rest{};  // the weighing behind them
  };

  // The symbol of weight i of a head, weighed now if it is not yet.
  std::uint32_t symbolAt(Held& held, std::uint32_t i) const {
    if (i < held.count) return held.symbols[i];
    if (held.complete) return order_.endSymbol();
    const CharacterWeights& weights = *order_.characterWeights();
    do {
      const std::uint32_t weight = held.rest.nextQuick(weights);
      held.complete = weight == 0;
      held.stepEnds[held.count] =
          held.complete ? noStep : held.rest.position | (held.rest.moreCount == 0 ? lastOfStep : 0);
      held.symbols[held.count++] = order_.weightSymbol(weight);
    } while (held.count <= i && !held.complete);
    return held.count > i ? held.symbols[i] : order_.endSymbol();
  }

  KeyComparison compareHeld(Held& x, Held& y, std::uint32_t agreement) const {
    if (agreement == LineOrder::keysAgree) return {0, LineOrder::keysAgree};
    if (agreement >= beyondHeld) return compareRest(x, y);
    // They agree up to and with the weight that the agreement tells. What
    // both have weighed is compared first, at the cost of numbers; an end
    // that both reach there is met again below, where neither weighs more.
    std::uint32_t i = agreement >> symbolBits;
    const std::uint32_t known = x.count < y.count ? x.count : y.count;
    while (i < known && x.symbols[i] == y.symbols[i]) ++i;
    const std::uint32_t end = order_.endSymbol();
    for (; i < heldWeights; ++i) {
      const std::uint32_t sx = symbolAt(x, i);
      const std::uint32_t sy = symbolAt(y, i);
      if (sx != sy) {
        const std::uint32_t later = sx < sy ? sy : sx;
        return {sx < sy ? -1 : 1, (i + 1) << symbolBits | (symbolMask - later)};
      }
      if (sx == end) return {0, LineOrder::keysAgree};
    }
    return compareRest(x, y);
  }
  // Two heads alike in every held weight, both weighed that far.
  KeyComparison compareRest(const Held& x, const Held& y) const {
    const int c = order_.compareWeighings(x.rest, y.rest);
    return {c, c == 0 ? LineOrder::keysAgree : beyondHeld};
  }

  Held& heldOf(const LineRef& head) const { return held_[slot_[head.sequence]]; }

  const LineOrder& order_;
  bool holds_ = false;
  // What is weighed of each head is kept as it is weighed, by the
  // comparisons, which the tree asks of a const order: run k's head in
  // held_[slot_[k]], the line it follows in held_[previousSlot_].
  mutable std::array<Held, maxHeads + 1> held_{};
  std::array<std::uint32_t, maxHeads> slot_{};
  std::uint32_t previousSlot_ = maxHeads;
};

}  // namespace mirvo
