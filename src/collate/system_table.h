// The system collating table for a country and code page, and where it
// comes from.
//
// The sources are tried in order, and the first that holds the table
// gives it:
//  1. the ASCII table, for a locale that adds nothing to ASCII, built here;
//  2. the program's own tables, which the build made and linked into the
//     binary, used as they stand;
//  3. the collation data file beside the program, checked as it is read;
//  4. the national-language module, which builds any table from ICU.
// The platform serves the file's and the module's raw bytes; this unit
// checks and decodes them, so that a damaged file or answer is passed over
// like a missing one.
#pragma once

#include <cstdint>

#include "nlsdata/system_collation.h"
#include "platform/platform.h"

namespace mirvo {

// The system table for `country` and `codePage` (0 meaning the current
// one of each), into `collation`. noError when a source holds it;
// errorNotEnoughMemory when memory ran out while it was made; another
// error when no source has a table for the pair, and `collation` is then
// left as it was.
ApiRet findSystemTable(Platform& os, std::uint32_t country, std::uint32_t codePage,
                       SystemCollation& collation);

}  // namespace mirvo
