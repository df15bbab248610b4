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
// filled; `nlsNotEnoughMemory` when memory ran out, anything else for a
// country or code page without a table. On failure nothing is written and
// `setPrimary` is never called.
inline constexpr std::uint32_t nlsNotEnoughMemory = 8;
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
