// The primaries that ICU's element iterator gives strings and every code
// point, which primary_weights_icu.cpp ranks into a collator's weights.
// A collator's iterator gives every code point outside its tailored set
// the root collation's elements, so the root is weighed once in a process
// and each collator only where it tailors.
#pragma once

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "nlsdata/system_collation.h"
#include "platform/nls/icu_collator.h"

namespace mirvo::platform::icu {

using Elements =
    std::unique_ptr<UCollationElements, Closer<UCollationElements, ucol_closeElements>>;
using Set = std::unique_ptr<USet, Closer<USet, uset_close>>;

// Appends the non-zero primaries of `units` to `primaries`.
bool appendPrimaries(UCollationElements* elements, const UChar* units, int32_t length,
                     std::vector<std::uint32_t>& primaries);

// A string and the primaries ICU gives it, flat: item i has the code points
// and primaries from its start to the next item's.
struct Weighed {
  std::vector<std::uint32_t> codePointStart{0};
  std::vector<std::uint32_t> codePoints;
  std::vector<std::uint32_t> primaryStart{0};
  std::vector<std::uint32_t> primaries;

  std::size_t size() const { return codePointStart.size() - 1; }
  std::span<const std::uint32_t> codePointsOf(std::size_t i) const {
    return {codePoints.data() + codePointStart[i], codePointStart[i + 1] - codePointStart[i]};
  }
  std::span<const std::uint32_t> primariesOf(std::size_t i) const {
    return {primaries.data() + primaryStart[i], primaryStart[i + 1] - primaryStart[i]};
  }
};

// Appends `text` and the primaries ICU gives it to `into`.
bool weigh(UCollationElements* elements, std::span<const std::uint32_t> text, Weighed& into);

// What the weighing of every collator shares, made once in a process: the
// root collation's primaries of each scalar value, which of those code
// points may weigh implicitly, and the non-starters.
struct RootWeighing {
  Weighed codePoints;
  std::vector<bool> mayBeImplicit;  // by item
  std::vector<PrimaryWeights::NonStarter> nonStarters;
};

// The root's weighing, made by its first caller while the others wait;
// nothing when ICU fails, which the next caller tries again. It stays
// until forgetRootWeighing (system_collate.h).
std::shared_ptr<const RootWeighing> rootWeighing();

// Every scalar value as items 0 on of `into`, in order, with the primaries
// that `collator`'s `elements` give it: with Walk::tailoredOnly, those of
// the code points outside its tailored set taken from `root`.
bool weighCodePoints(const UCollator* collator, UCollationElements* elements, Walk walk,
                     const RootWeighing& root, Weighed& into);

}  // namespace mirvo::platform::icu
