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

// Why no source held the table, for the line that names what was missing.
struct TableSearch {
  // What 0 stood for: the user's locale and its character set.
  CollateLocale locale;
  // The program's own tables and the data file hold pairs of a country and
  // a code page; for a 0 the locale's territory or character set may be
  // unknown to them, and they are then not searched.
  enum class Stored : std::uint8_t { searched, unknownLocale, unknownCharset };
  Stored stored = Stored::searched;
  // What the data file gave at the place that got furthest.
  enum class DataFile : std::uint8_t {
    missing,     // at no place
    unopenable,  // no regular file that can be opened
    tooLarge,    // larger than any the generator writes: passed over unread
    refused,     // cut short or damaged: its size, a checksum or a value
    lacksPair,   // sound, without the pair
  };
  DataFile dataFile = DataFile::missing;
  // The module's error; noError while it was not asked, and when its
  // answer was refused (`moduleAnswerRefused`).
  ApiRet module = noError;
  bool moduleAnswerRefused = false;
};

// The system table for `country` and `codePage` (0 meaning the current
// one of each), into `collation`. noError when a source holds it;
// errorNotEnoughMemory when memory ran out while it was made; another
// error when no source has a table for the pair, and `collation` is then
// left as it was; `search`, when given, then says why.
ApiRet findSystemTable(Platform& os, std::uint32_t country, std::uint32_t codePage,
                       SystemCollation& collation, TableSearch* search = nullptr);

}  // namespace mirvo
