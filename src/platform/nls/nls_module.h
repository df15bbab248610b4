// The entry point of the national-language module (mirvo-nls.so), which the
// POSIX layer loads when the system collating table it needs is not in the
// collation data file.
#pragma once

#include <cstdint>

inline constexpr const char* nlsModuleName = "mirvo-nls.so";

// What the module hands back: the 256 byte weights, and for a UTF-8 code
// page (`utf8` 1), through `setPrimary`, the collator's primary weights, in
// the bytes of encodePrimaryWeights (primary_weights_data.h), valid during
// the call.
struct NlsCollation {
  std::uint8_t table[256];
  std::uint32_t utf8;
  void* primarySink;
  void (*setPrimary)(void* primarySink, const std::uint8_t* bytes, std::uint32_t size);
};

// Builds the system table for the country and code page (0 = current, taken
// from `localeName` and `charset`); 0 on success, and `*collation` is then
// filled; `nlsNotEnoughMemory` when memory ran out, `nlsUnknownCountry` or
// `nlsUnknownCodePage` for the half of the pair that has no table, anything
// else for a pair without a table otherwise. On failure nothing is written and
// `setPrimary` is never called.
inline constexpr std::uint32_t nlsNotEnoughMemory = 8;
// Failures that say which half of the pair has no table: ICU knows no
// collation for the country (or the current locale), or no character set
// of single bytes or UTF-8 for the code page.
inline constexpr std::uint32_t nlsUnknownCountry = 2;
inline constexpr std::uint32_t nlsUnknownCodePage = 3;
using QuerySystemCollationFunction = std::uint32_t (*)(std::uint32_t country,
                                                       std::uint32_t codePage,
                                                       const char* localeName, const char* charset,
                                                       NlsCollation* collation);

// The module exports one symbol, `nlsEntryPoint`, a function that gives its
// interface. The interface says its version, which changes with any change
// of a function above or of NlsCollation; the layer calls nothing of a
// module whose version is not its own, so a stale module beside a newer
// binary is refused, not misread.
inline constexpr const char* nlsEntryPoint = "mirvoNlsModule";
inline constexpr std::uint32_t nlsInterfaceVersion = 3;

struct NlsModuleInterface {
  std::uint32_t version;
  QuerySystemCollationFunction querySystemCollation;
};

using NlsEntryPointFunction = const NlsModuleInterface* (*)();
