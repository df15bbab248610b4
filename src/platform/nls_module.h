// The entry point of the national-language module (mirvo-nls.so), which the
// POSIX layer loads on first use of the system collating table.
#pragma once

#include <cstdint>

inline constexpr const char* nlsModuleName = "mirvo-nls.so";
inline constexpr const char* nlsEntryPoint = "mirvoBuildSystemCollatingTable";

// Fills the 256 bytes at `table` for the country and code page (0 = current,
// taken from `localeName` and `charset`); 0 on success.
using BuildSystemCollatingTableFunction = std::uint32_t (*)(std::uint32_t country,
                                                            std::uint32_t codePage,
                                                            const char* localeName,
                                                            const char* charset,
                                                            std::uint8_t* table);
