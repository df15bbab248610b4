// The system collating table on Linux, built from ICU's locale data.
//
// Linux has no per-country byte collating tables, so the platform layer
// builds one: every byte keeps its place in byte order, except that the
// letters of the code page form one block where A to Z stand, ordered and
// grouped by the locale's collator at primary strength, and the classic
// symbol folds (cent, pound, yen, peseta, florin as '$'; inverted '!' as
// '!'; guillemets as '"'; inverted '?' as '?') apply where the code page has
// those characters. Only the platform layer includes this header.
//
// For a UTF-8 code page the byte table is made the same way, but the text
// is ordered by the collator's primary weights of its characters
// (`buildSystemCollation` describes them).
#pragma once

#include <array>
#include <cstdint>

#include "nlsdata/system_collation.h"

namespace mirvo::platform {

// Where the current country and code page come from when 0 is asked for.
struct CollateEnvironment {
  // The first non-empty of LC_ALL, LC_COLLATE, LANG, or nullptr.
  const char* localeName = nullptr;
  // The character set of the user's locale (nl_langinfo(CODESET) on a
  // newlocale(LC_CTYPE_MASK, "", 0)), or nullptr when unknown.
  const char* charset = nullptr;
};

// The system table for `country` (international dialling code, 0 = current)
// and `codePage` (0 = current): the byte weights, and for a UTF-8 code page
// the character weights as well. Returns 0 on success, errorNotEnoughMemory
// when memory ran out while the table was made, collationUnknownCountry
// for a country (or current locale) that it knows no collation for,
// collationUnknownCodePage for a code page that it knows no character set
// for, and another non-zero error for a pair without a table otherwise;
// `collation` is then left as it was. No exception leaves it.
inline constexpr std::uint32_t collationUnknownCountry = 2;
inline constexpr std::uint32_t collationUnknownCodePage = 3;
std::uint32_t buildSystemCollation(std::uint32_t country, std::uint32_t codePage,
                                   const CollateEnvironment& environment,
                                   SystemCollation& collation);

// Lets go of the root collation's weighing, which the builder keeps for
// the next collator's weights: the program asks for one table a run and
// keeps the module loaded, so it need not hold those megabytes on.
void forgetRootWeighing();

// Fills `table` with the 256 weights for `country` (international dialling
// code, 0 = current) and `codePage` (0 = current). Returns 0 on success, and
// a non-zero error for a country or code page that it does not know; `table`
// is then left as it was.
std::uint32_t buildSystemCollatingTable(std::uint32_t country, std::uint32_t codePage,
                                        const CollateEnvironment& environment,
                                        std::array<std::uint8_t, 256>& table);

}  // namespace mirvo::platform
