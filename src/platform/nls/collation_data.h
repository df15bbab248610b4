// The collation data file (mirvo-collate.dat): the system tables that users
// commonly ask for, made at build time from ICU by mirvo_make_collation_data
// and installed beside the national-language module, so that a sort that
// needs one of them never loads ICU.
//
// The file is little-endian, made of 32-bit words:
//
//   magic "MIRVOCD1" (8 bytes), entry count, file size
//   entries, each: country, code page, byte-table offset, character offset
//   byte tables: 256 bytes each
//   character weights: block size, run count, weight count; the runs, each
//     the first code point and the count of consecutive code points; then
//     the weights of all runs in order, 16 bits each, padded to a word
//
// Offsets are from the start of the file; a character offset of 0 marks a
// byte code page. Equal tables and weights are stored once and shared. A
// file that is not exactly this shape is not used.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace mirvo::platform {

inline constexpr const char* collationDataName = "mirvo-collate.dat";

// The code pages whose tables the file holds for every known country, as
// the user documentation names them.
inline constexpr std::uint32_t collationDataCodePages[] = {
    437,   850,   852,   857,   858,   865,   866,   819,   1250,  1251,  1252,  1253,  1254,
    1255,  1256,  1257,  1258,  28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599,
    28600, 28601, 28602, 28603, 28604, 28605, 28606, 20866, 21866, 1208,  65001,
};

struct CollationDataEntry {
  std::uint32_t country;
  std::uint32_t codePage;
  SystemCollation collation;
};

// The file's bytes for `entries`; empty when a character weight does not
// fit into 16 bits.
std::vector<std::uint8_t> makeCollationData(const std::vector<CollationDataEntry>& entries);

// The system table for `country` and `codePage` (both numbers, never 0)
// from the file's bytes; false when the file does not hold the pair or is
// not a well-formed collation data file.
bool findCollation(std::span<const std::uint8_t> file, std::uint32_t country,
                   std::uint32_t codePage, SystemCollation& collation);

// Every pair the file holds, in its order; empty for a file that is not
// well-formed.
std::vector<std::pair<std::uint32_t, std::uint32_t>> collationDataPairs(
    std::span<const std::uint8_t> file);

}  // namespace mirvo::platform
