// What the two halves of the ICU table builder share (system_collate.cpp
// builds the byte table, primary_weights_icu.cpp the weights of UTF-8
// text): ICU's failures, its objects closed by their own functions, a
// country's collator, and sort keys.
#pragma once

#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "nlsdata/system_collation.h"

namespace mirvo::platform::icu {

// Whether an ICU call failed. ICU says that it ran out of memory with a
// status of its own; that is no missing table but a lack of memory, which
// buildSystemCollation reports as error 8.
inline bool failed(UErrorCode status) {
  if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
  return U_FAILURE(status) != 0;
}

// An ICU object, closed by ICU's function for it.
template <typename T, void (*close)(T*)>
struct Closer {
  void operator()(T* object) const { close(object); }
};
using Collator = std::unique_ptr<UCollator, Closer<UCollator, ucol_close>>;

// The collator for `country`, the ICU locale it was opened for, and the
// locale whose rules it holds (many locales share one: "root", "sv").
struct CountryCollator {
  Collator collator;
  std::string locale;
  std::string rules;
};

using SortKey = std::vector<std::uint8_t>;

// Sort keys compare as byte strings; spelled out, because the optimiser
// warns about the standard comparison's inlined memcmp.
bool keyBefore(const SortKey& a, const SortKey& b);

// `text` in UTF-16, as ICU takes it.
std::vector<UChar> utf16Of(std::span<const std::uint32_t> text);

// The sort key of `text`, or nothing when ICU cannot give one.
std::optional<SortKey> sortKeyOfText(const UCollator* collator,
                                     std::span<const std::uint32_t> text);

// How the weighing of a collator finds each code point's primaries: from
// the root collation's, weighed once in a process, wherever the collator's
// tailored set leaves a code point out, or every one from the collator, as
// the tests weigh them to hold the first to.
enum class Walk { tailoredOnly, everyCodePoint };

// The weights of UTF-8 text for `collator`, weighed anew.
bool weighCollator(const UCollator* collator, Walk walk, PrimaryWeights& primary);

// The weights take a good part of a second per locale, and the program
// asks for one locale per run; a generator or a test that asks for every
// country in several code pages, on several threads, gets each collator's
// weights once.
bool buildPrimaryWeights(const CountryCollator& collator, PrimaryWeights& primary);

}  // namespace mirvo::platform::icu
