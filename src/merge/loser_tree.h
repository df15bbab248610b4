// The tournament of a merge group: which run's head comes next.
//
// A loser tree over the heads of up to 32 runs: each inner node holds the
// run that lost the match there, and beside it how far that head's key
// agrees with the head that beat it (`LineOrder::compareKeysFromAgreement`). When the
// winning run moves on to its next line, that line plays its way up the
// winner's path against the losers stored there. All of them lost to the
// old head, so a match between two lines that both agree with the old head
// is decided by who agrees further without looking at a byte, and only two
// equal agreements lead to a comparison, which starts where the lines can
// first differ. Ties resolve by sequence, so the tree gives the one head a
// scan of all heads would give, whatever the shape of the tree.
//
// The tree reads the heads in place (the head slots) and keeps nothing but
// run numbers and agreements; it allocates nothing. It is a template over
// the order so that its comparisons can be counted through any type with
// `compareKeysFromAgreement` and `sequenceBefore`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "ordering/ordering.h"
#include "streams/line_stream.h"

namespace mirvo {

template <class Order>
class LoserTree {
 public:
  static constexpr std::uint32_t maxRuns = 32;
  static constexpr std::uint32_t none = 0xFFFFFFFFu;

  // `heads[k]` is run k's current line, read whenever the tree compares.
  LoserTree(const Order& order, const LineRef* heads) : order_(order), heads_(heads) {}

  // Plays the first round over runs 0 to `runs` - 1; `hasLine(k)` says
  // whether run k has a head at all.
  template <class HasLine>
  void start(std::uint32_t runs, const HasLine& hasLine) {
    runs_ = runs;
    for (std::uint32_t k = 0; k < runs; ++k) live_[k] = hasLine(k);
    std::array<std::uint32_t, std::size_t{2} * maxRuns> up;
    for (std::uint32_t k = 0; k < runs; ++k) up[runs + k] = k;
    for (std::uint32_t t = runs - 1; t >= 1; --t) {
      std::uint32_t a = up[std::size_t{2} * t];
      std::uint32_t b = up[std::size_t{2} * t + 1];
      std::uint32_t agreement = 0;
      // A run without a line loses to every run with one.
      const bool aWins = !live_[b] || (live_[a] && first(a, b, 0, agreement));
      if (!aWins) std::swap(a, b);
      up[t] = a;
      loser_[t] = b;
      code_[t] = live_[b] ? std::uint64_t{agreement} + 1 : 0;
    }
    winner_ = up[1];
    if (runs == 1) winner_ = 0;
  }

  // The run whose head comes next; `done` once no run has a line.
  std::uint32_t winner() const { return winner_; }
  bool done() const { return !live_[winner_]; }

  // The winner's run has a new head, whose key does not come before the
  // head it follows and agrees with it as far as `agreement` says.
  void advance(std::uint32_t agreement) { replay(std::uint64_t{agreement} + 1); }
  // The winner's run has a new head of which nothing is known: it is
  // compared in full until it loses.
  void advanceUnknown() { replayUnknown(); }
  // The winner's run has no line left.
  void finish() {
    live_[winner_] = false;
    replay(0);
  }

  // The run whose head would win if the winner's run were left out, or
  // `none`: the first of the losers on the winner's path, each of which
  // lost to the winner's head.
  std::uint32_t runnerUp() {
    std::uint32_t best = none;
    std::uint64_t bestCode = 0;
    for (std::uint32_t t = (winner_ + runs_) / 2; t >= 1; t /= 2) {
      const std::uint64_t code = code_[t];
      std::uint32_t ignored = 0;
      if (code > bestCode ||
          (code != 0 && code == bestCode && first(loser_[t], best, agreementOf(code), ignored))) {
        best = loser_[t];
        bestCode = code;
      }
    }
    return best;
  }

  // The comparisons of keys made so far.
  std::uint64_t comparisons() const { return comparisons_; }

 private:
  // True when run a's head comes first; `agreement` becomes how far the two
  // keys agree, which is at least `from`.
  bool first(std::uint32_t a, std::uint32_t b, std::uint32_t from, std::uint32_t& agreement) {
    ++comparisons_;
    const KeyComparison c = order_.compareKeysFromAgreement(heads_[a], heads_[b], from);
    agreement = c.agreement;
    if (c.order != 0) return c.order < 0;
    return order_.sequenceBefore(heads_[a], heads_[b]);
  }

  // A loser's code is 0 when its run has no line, else its agreement with
  // the head that beat it, plus 1: a run without a line loses every match
  // by its code alone.
  static std::uint32_t agreementOf(std::uint64_t code) {
    return static_cast<std::uint32_t>(code - 1);
  }

  // The contender, the winner's new head with code `code` against the old
  // head, plays up the winner's path, where every loser lost to the old
  // head: the higher code wins, and only equal codes lead to a comparison,
  // which starts behind the place where both part from the old head.
  void replay(std::uint64_t code) { replayFrom((winner_ + runs_) / 2, winner_, code); }

  void replayFrom(std::uint32_t t, std::uint32_t x, std::uint64_t code) {
    for (; t >= 1; t /= 2) {
      if (code > code_[t]) continue;
      if (code < code_[t]) {
        std::swap(loser_[t], x);
        std::swap(code_[t], code);
        continue;
      }
      if (code == 0) continue;
      std::uint32_t between = 0;
      const bool xWins = first(x, loser_[t], agreementOf(code), between);
      if (!xWins) std::swap(loser_[t], x);
      code_[t] = std::uint64_t{between} + 1;
    }
    winner_ = x;
  }

  // The winner's new head, of which nothing is known, is compared in full
  // until a loser beats it; that loser goes on against the old head's
  // losers.
  void replayUnknown() {
    const std::uint32_t x = winner_;
    for (std::uint32_t t = (winner_ + runs_) / 2; t >= 1; t /= 2) {
      if (code_[t] == 0) continue;
      std::uint32_t between = 0;
      const std::uint32_t l = loser_[t];
      if (first(x, l, 0, between)) {
        code_[t] = std::uint64_t{between} + 1;
        continue;
      }
      const std::uint64_t code = code_[t];
      loser_[t] = x;
      code_[t] = std::uint64_t{between} + 1;
      replayFrom(t / 2, l, code);
      return;
    }
    winner_ = x;
  }

  const Order& order_;
  const LineRef* heads_;
  std::uint32_t runs_ = 0;
  std::uint32_t winner_ = 0;
  std::array<std::uint32_t, maxRuns> loser_{};  // node t: the run that lost there
  std::array<std::uint64_t, maxRuns> code_{};   // node t: its code (see replay)
  std::array<bool, maxRuns> live_{};            // run k has a head
  std::uint64_t comparisons_ = 0;
};

}  // namespace mirvo
