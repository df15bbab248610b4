// The check of a set of primary weights, whatever its source.
//
// Weights come from outside the program's own memory, from the collation
// data file and from the national-language module, and a checksum proves
// no intent. So every set is checked here before anything is built from
// it, and a set that fails is passed over as if its source were missing.
// A set is well-formed when:
//  - its weight limit is 1 to largestWeightLimit, so that no weight and no
//    ill-formed byte's weight above the limit reaches the look-up's flags;
//  - every weight of the pool is 1 to the limit less one;
//  - its explicit entries stand in ascending order of code point, each a
//    Unicode scalar value, their weights inside the pool;
//  - its implicit ranges stand in ascending order of code point, each of
//    scalar values only, their weights from 1 to below the limit, each as
//    long as its weights go on; and explicit entries and ranges together
//    cover every scalar value exactly once;
//  - its contractions have 2 or more code points, each a scalar value, lie
//    inside the pool and the code points, and stand in strictly ascending
//    order of their code points;
//  - its combining marks (the non-starters) stand in ascending order of
//    code point, each a scalar value with a leading class other than 0.
// A new field of the weights adds its rule here.
#pragma once

#include "nlsdata/system_collation.h"

namespace mirvo::nlsdata {

bool isWellFormed(const PrimaryWeights& weights);

}  // namespace mirvo::nlsdata
