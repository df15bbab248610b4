// The merge's order of heads, with their weights kept once weighed.
#include "ordering/head_weights.h"

#include <algorithm>

namespace mirvo {

HeadWeights::HeadWeights(const LineOrder& order) : order_(order) {
  const CharacterWeights* weights = order.characterWeights();
  // Every symbol, the end's included, must fit its 21 bits.
  holds_ = weights != nullptr && order.sortsBySymbols() && weights->weightBound() <= symbolMask;
  for (std::uint32_t k = 0; k < maxHeads; ++k) slot_[k] = k;
}

void HeadWeights::takeOverShared(const LineRef& head) {
  if (!holds_) return;
  Held& held = heldOf(head);
  const Held& before = held_[previousSlot_];
  if (before.count == 0 || held.count != 0) return;
  // Where both lines' weighings stand alike at a step boundary, within the
  // bytes that the line before has weighed, however far they agree beyond.
  const std::uint32_t from = held.rest.position;
  if (from >= held.rest.end || from >= before.rest.end) return;
  const std::uint32_t alike =
      from + order_.alikeWeighedBytes(held.rest.text + from, held.rest.end - from,
                                      before.rest.text + from, before.rest.end - from,
                                      before.rest.position - from);
  std::uint32_t take = 0;
  for (std::uint32_t j = 0; j < before.count && (before.stepEnds[j] & ~lastOfStep) <= alike; ++j) {
    if ((before.stepEnds[j] & lastOfStep) != 0) take = j + 1;
  }
  if (take == 0) return;
  std::copy_n(before.symbols.begin(), take, held.symbols.begin());
  std::copy_n(before.stepEnds.begin(), take, held.stepEnds.begin());
  held.count = take;
  held.rest.position = before.stepEnds[take - 1] & ~lastOfStep;
}

}  // namespace mirvo
