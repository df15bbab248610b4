// The merge's order of heads, with their weights kept once weighed.
#include "ordering/head_weights.h"

namespace mirvo {

HeadWeights::HeadWeights(const LineOrder& order) : order_(order) {
  const CharacterWeights* weights = order.characterWeights();
  // Every symbol, the end's included, must fit its 21 bits.
  holds_ = weights != nullptr && order.sortsBySymbols() && weights->weightBound() <= symbolMask;
}

}  // namespace mirvo
