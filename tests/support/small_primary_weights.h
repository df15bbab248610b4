// A small set of primary weights of every shape the comparison meets, for
// the tests and the fuzz target of their byte form.
#pragma once

#include "nlsdata/system_collation.h"

namespace mirvo::test {

// 'a' 'b' 'c' with weights of their own, U+00DF as an expansion of two
// weights, the combining diaeresis without any, "ch" as a contraction, and
// every other scalar value in five ranges; the diaeresis and the dot below
// are combining marks.
inline PrimaryWeights smallPrimaryWeights() {
  PrimaryWeights w;
  w.weights = {10, 11, 12, 30, 30, 13};
  w.explicitWeights = {{'a', 0, 1}, {'b', 1, 1}, {'c', 2, 1}, {0xDF, 3, 2}, {0x308, 5, 0}};
  w.implicitWeights = {{0, 0x60, 20},
                       {0x64, 0xDE, 200},
                       {0xE0, 0x307, 400},
                       {0x309, 0xD7FF, 1000},
                       {0xE000, 0x10FFFF, 60000}};
  w.contractionCodePoints = {'c', 'h'};
  w.contractions = {{0, 2, 5, 1}};
  w.nonStarters = {{0x308, 230, 230}, {0x323, 220, 220}};
  w.weightLimit = 60000 + (0x10FFFF - 0xE000) + 1;
  return w;
}

}  // namespace mirvo::test
