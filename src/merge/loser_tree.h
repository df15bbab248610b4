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
      agreement_[t] = agreement;
    }
    winner_ = up[1];
    if (runs == 1) winner_ = 0;
  }

  // The run whose head comes next; `done` once no run has a line.
  std::uint32_t winner() const { return winner_; }
  bool done() const { return !live_[winner_]; }

  // The winner's run has a new head, whose key does not come before the
  // head it follows and agrees with it as far as `agreement` says.
  void advance(std::uint32_t agreement) { replay(agreement, true); }
  // The winner's run has a new head of which nothing is known: it is
  // compared in full until it loses.
  void advanceUnknown() { replay(0, false); }
  // The winner's run has no line left.
  void finish() {
    live_[winner_] = false;
    replay(0, true);
  }

  // The run whose head would win if the winner's run were left out, or
  // `none`: the first of the losers on the winner's path, each of which
  // lost to the winner's head.
  std::uint32_t runnerUp() {
    std::uint32_t best = none;
    std::uint32_t bestAgreement = 0;
    for (std::uint32_t t = (winner_ + runs_) / 2; t >= 1; t /= 2) {
      const std::uint32_t l = loser_[t];
      if (!live_[l]) continue;
      const std::uint32_t a = agreement_[t];
      std::uint32_t ignored = 0;
      if (best == none || a > bestAgreement || (a == bestAgreement && first(l, best, a, ignored))) {
        best = l;
        bestAgreement = a;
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

  // The winner's new head plays up its path. While `known` is false the
  // head is compared in full; once a stored loser beats it, the contender
  // is a line that lost to the old head, and so is every loser further up.
  void replay(std::uint32_t agreement, bool known) {
    std::uint32_t x = winner_;
    for (std::uint32_t t = (winner_ + runs_) / 2; t >= 1; t /= 2) {
      const std::uint32_t l = loser_[t];
      if (!live_[l]) continue;
      if (!live_[x]) {
        loser_[t] = x;
        x = l;
        agreement = agreement_[t];
        known = true;
        continue;
      }
      if (known && agreement != agreement_[t]) {
        // Who agrees further with the old head comes first.
        if (agreement > agreement_[t]) continue;
        loser_[t] = x;
        x = l;
        std::swap(agreement, agreement_[t]);
        continue;
      }
      std::uint32_t between = 0;
      if (first(x, l, known ? agreement : 0, between)) {
        agreement_[t] = between;
        continue;
      }
      loser_[t] = x;
      x = l;
      if (!known) agreement = agreement_[t];
      agreement_[t] = between;
      known = true;
    }
    winner_ = x;
  }

  const Order& order_;
  const LineRef* heads_;
  std::uint32_t runs_ = 0;
  std::uint32_t winner_ = 0;
  std::array<std::uint32_t, maxRuns> loser_{};      // node t: the run that lost there
  std::array<std::uint32_t, maxRuns> agreement_{};  // node t: its head against the winner's
  std::array<bool, maxRuns> live_{};                // run k has a head
  std::uint64_t comparisons_ = 0;
};

}  // namespace mirvo
