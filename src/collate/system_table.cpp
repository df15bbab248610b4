// The sources of the system collating table, in their order.
#include "collate/system_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "collate/character_weights.h"
#include "nlsdata/ascii_table.h"
#include "nlsdata/collation_data.h"
#include "nlsdata/country_table.h"
#include "nlsdata/primary_weights_data.h"
#include "nlsdata/supported_locales.h"

// The collation data file as the build made it, linked into the binary
// (nlsdata/built_in_collation.S); a program linked without it (the
// generator, the unit tests) has none, and both symbols are then null.
extern "C" const unsigned char mirvoBuiltInCollationData[] __attribute__((weak));
extern "C" const unsigned char mirvoBuiltInCollationDataEnd[] __attribute__((weak));

namespace mirvo {

namespace {

// The pair that the program's tables and the data file hold for a country
// and code page (0: the current ones): a country and a code page, or a
// supported locale's name for the current country in UTF-8.
struct StoredPair {
  std::uint32_t country = 0;
  std::uint32_t codePage = 0;
  std::string locale;
};

struct TableRequest {
  std::uint32_t country;
  std::uint32_t codePage;
  CollateLocale locale;
  // Nothing when only ICU can resolve the current country or code page.
  std::optional<StoredPair> stored;
};

// Nothing, and why in `unknown`, when only ICU can resolve the pair.
std::optional<StoredPair> storedPair(std::uint32_t country, std::uint32_t codePage,
                                     const char* locale, const char* charset,
                                     TableSearch::Stored& unknown) {
  StoredPair pair{country, codePage, {}};
  if (pair.codePage == 0) pair.codePage = nlsdata::codePageOfCharset(charset).value_or(0);
  unknown = TableSearch::Stored::unknownCharset;
  if (pair.codePage == 0) return std::nullopt;
  unknown = TableSearch::Stored::searched;
  if (country != 0) return pair;
  // A supported locale's UTF-8 table is its own, by the locale's name.
  if (pair.codePage == 65001 || pair.codePage == 1208) {
    pair.locale = nlsdata::supportedLocaleOf(locale);
    if (!pair.locale.empty()) {
      pair.codePage = 65001;
      return pair;
    }
  }
  pair.country = nlsdata::currentCountryCode(locale).value_or(0);
  if (pair.country == 0) {
    unknown = TableSearch::Stored::unknownLocale;
    return std::nullopt;
  }
  return pair;
}

bool findStored(const nlsdata::CollationDataReader& file, const StoredPair& pair,
                SystemCollation& collation, std::span<const std::uint32_t> held = {}) {
  return pair.locale.empty()
             ? nlsdata::findCollation(file, pair.country, pair.codePage, collation, held)
             : nlsdata::findLocaleCollation(file, pair.locale, pair.codePage, collation, held);
}

bool listsPair(const nlsdata::CollationDataReader& file, const StoredPair& pair) {
  return pair.locale.empty() ? file.sectionsOf(pair.country, pair.codePage).has_value()
                             : file.sectionsOfLocale(pair.locale, pair.codePage).has_value();
}

// A source fills `collation` and gives noError when it holds the table,
// and otherwise the error that says why not, noting it in `search`.
using Source = ApiRet (*)(Platform& os, const TableRequest& request, SystemCollation& collation,
                          TableSearch& search);

ApiRet fromAsciiTable(Platform&, const TableRequest& request, SystemCollation& collation,
                      TableSearch&) {
  if (!nlsdata::takesAsciiTable(request.country, request.codePage, request.locale.name,
                                request.locale.charset.data())) {
    return errorGeneral;
  }
  collation = SystemCollation{};
  collation.table = nlsdata::asciiCollatingTable();
  return noError;
}

// The program's own tables are used as the build made them: no checksum is
// verified, nothing is read from outside.
ApiRet fromBuiltInTables(Platform&, const TableRequest& request, SystemCollation& collation,
                         TableSearch&) {
  if (!request.stored || mirvoBuiltInCollationData == nullptr ||
      mirvoBuiltInCollationDataEnd == nullptr) {
    return errorGeneral;
  }
  const std::span<const std::uint8_t> data(
      mirvoBuiltInCollationData,
      static_cast<std::size_t>(mirvoBuiltInCollationDataEnd - mirvoBuiltInCollationData));
  // The weights that the program holds laid out beside them, by the
  // sections they stand for (collate/tailored_weights.cpp).
  const std::vector<std::uint32_t> held = CharacterWeights::heldSections();
  nlsdata::CollationDataReader file;
  const bool found = file.openTrusted(data) && findStored(file, *request.stored, collation, held);
  return found ? noError : errorGeneral;
}

// The table from the data file opened at one place; nothing, or why not.
std::optional<TableSearch::DataFile> readCollationData(Platform& os, Handle handle,
                                                       std::uint64_t size, const StoredPair& pair,
                                                       SystemCollation& collation) {
  if (size > nlsdata::largestCollationDataSize) return TableSearch::DataFile::tooLarge;
  const auto readAt = [&os, handle](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (into.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto count = static_cast<std::uint32_t>(into.size());
    std::uint32_t got = 0;
    return os.readAt(handle, offset, into.data(), count, &got) == noError && got == count;
  };
  nlsdata::CollationDataReader file;
  const bool opened = file.open(size, readAt);
  if (opened && findStored(file, pair, collation)) return std::nullopt;
  return opened && !listsPair(file, pair) ? TableSearch::DataFile::lacksPair
                                          : TableSearch::DataFile::refused;
}

// The file at each place in turn, until one holds the pair sound; what the
// reader takes is verified against the file's checksums, so a file cut
// short or rewritten meanwhile is passed over. The search notes the
// furthest that a place got.
ApiRet fromCollationData(Platform& os, const TableRequest& request, SystemCollation& collation,
                         TableSearch& search) {
  if (!request.stored) return errorGeneral;
  for (std::uint32_t place = 0; place < collationDataPlaceCount; ++place) {
    Handle handle = 0;
    std::uint64_t size = 0;
    std::optional<TableSearch::DataFile> verdict = TableSearch::DataFile::missing;
    const ApiRet rc = os.openCollationData(place, &handle, &size);
    if (rc == noError) {
      verdict = readCollationData(os, handle, size, *request.stored, collation);
      os.DosClose(handle);
    } else if (rc != errorFileNotFound && rc != errorPathNotFound && rc != errorInvalidParameter) {
      verdict = TableSearch::DataFile::unopenable;
    }
    if (!verdict) return noError;
    search.dataFile = std::max(search.dataFile, *verdict);
  }
  return errorGeneral;
}

ApiRet fromNlsModule(Platform& os, const TableRequest& request, SystemCollation& collation,
                     TableSearch& search) {
  ModuleCollation answer;
  const ApiRet rc =
      os.queryCollationModule(request.country, request.codePage, request.locale, answer);
  search.module = rc;
  if (rc != noError) return rc;
  SystemCollation built;
  built.table = answer.table;
  built.characters.utf8 = answer.utf8;
  if (answer.utf8) {
    // The module's weights are checked as the data file's are; a UTF-8
    // table is its weights, so without them there is none.
    std::optional<PrimaryWeights> primary = nlsdata::decodePrimaryWeights(answer.primary);
    if (!primary) {
      search.moduleAnswerRefused = true;
      return errorGeneral;
    }
    built.characters.primary = std::move(*primary);
  }
  collation = std::move(built);
  return noError;
}

constexpr Source sources[] = {fromAsciiTable, fromBuiltInTables, fromCollationData, fromNlsModule};

}  // namespace

// The last source's error stands when none holds the table: the module's,
// which alone can tell a lack of memory.
ApiRet findSystemTable(Platform& os, std::uint32_t country, std::uint32_t codePage,
                       SystemCollation& collation, TableSearch* search) {
  TableRequest request{country, codePage, {}, std::nullopt};
  os.queryCollateLocale(request.locale);
  TableSearch notes;
  notes.locale = request.locale;
  request.stored = storedPair(country, codePage, request.locale.name, request.locale.charset.data(),
                              notes.stored);
  ApiRet rc = errorGeneral;
  for (const Source source : sources) {
    rc = source(os, request, collation, notes);
    if (rc == noError) break;
  }
  if (search != nullptr) *search = notes;
  return rc;
}

}  // namespace mirvo
