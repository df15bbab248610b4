// The sources of the system collating table, in their order.
#include "collate/system_table.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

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
// Beside it the root order's weights laid out for look-up, which the
// character weights use as they stand (collate/character_weights_image.cpp).
extern "C" const unsigned char mirvoBuiltInRootWeights[] __attribute__((weak));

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

std::optional<StoredPair> storedPair(std::uint32_t country, std::uint32_t codePage,
                                     const char* locale, const char* charset) {
  StoredPair pair{country, codePage, {}};
  if (pair.codePage == 0) pair.codePage = nlsdata::codePageOfCharset(charset).value_or(0);
  if (pair.codePage == 0) return std::nullopt;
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
  if (pair.country == 0) return std::nullopt;
  return pair;
}

bool findStored(const nlsdata::CollationDataReader& file, const StoredPair& pair,
                SystemCollation& collation, bool rootHeld = false) {
  return pair.locale.empty()
             ? nlsdata::findCollation(file, pair.country, pair.codePage, collation, rootHeld)
             : nlsdata::findLocaleCollation(file, pair.locale, pair.codePage, collation, rootHeld);
}

// A source fills `collation` and gives noError when it holds the table,
// and otherwise the error that says why not.
using Source = ApiRet (*)(Platform& os, const TableRequest& request, SystemCollation& collation);

ApiRet fromAsciiTable(Platform&, const TableRequest& request, SystemCollation& collation) {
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
ApiRet fromBuiltInTables(Platform&, const TableRequest& request, SystemCollation& collation) {
  if (!request.stored || mirvoBuiltInCollationData == nullptr ||
      mirvoBuiltInCollationDataEnd == nullptr) {
    return errorGeneral;
  }
  const std::span<const std::uint8_t> data(
      mirvoBuiltInCollationData,
      static_cast<std::size_t>(mirvoBuiltInCollationDataEnd - mirvoBuiltInCollationData));
  nlsdata::CollationDataReader file;
  const bool found = file.openTrusted(data) && findStored(file, *request.stored, collation,
                                                          mirvoBuiltInRootWeights != nullptr);
  return found ? noError : errorGeneral;
}

// The file at each place in turn, until one holds the pair sound; what the
// reader takes is verified against the file's checksums, so a file cut
// short or rewritten meanwhile is passed over.
ApiRet fromCollationData(Platform& os, const TableRequest& request, SystemCollation& collation) {
  if (!request.stored) return errorGeneral;
  for (std::uint32_t place = 0; place < collationDataPlaceCount; ++place) {
    Handle handle = 0;
    std::uint64_t size = 0;
    if (os.openCollationData(place, &handle, &size) != noError) continue;
    const auto readAt = [&os, handle](std::uint64_t offset, std::span<std::uint8_t> into) {
      if (into.size() > std::numeric_limits<std::uint32_t>::max()) return false;
      const auto count = static_cast<std::uint32_t>(into.size());
      std::uint32_t got = 0;
      return os.readAt(handle, offset, into.data(), count, &got) == noError && got == count;
    };
    nlsdata::CollationDataReader file;
    const bool found = file.open(size, readAt) && findStored(file, *request.stored, collation);
    os.DosClose(handle);
    if (found) return noError;
  }
  return errorGeneral;
}

ApiRet fromNlsModule(Platform& os, const TableRequest& request, SystemCollation& collation) {
  ModuleCollation answer;
  const ApiRet rc =
      os.queryCollationModule(request.country, request.codePage, request.locale, answer);
  if (rc != noError) return rc;
  SystemCollation built;
  built.table = answer.table;
  built.characters.utf8 = answer.utf8;
  if (answer.utf8) {
    // The module's weights are checked as the data file's are; a UTF-8
    // table is its weights, so without them there is none.
    std::optional<PrimaryWeights> primary = nlsdata::decodePrimaryWeights(answer.primary);
    if (!primary) return errorGeneral;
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
                       SystemCollation& collation) {
  TableRequest request{country, codePage, {}, std::nullopt};
  os.queryCollateLocale(request.locale);
  request.stored =
      storedPair(country, codePage, request.locale.name, request.locale.charset.data());
  ApiRet rc = errorGeneral;
  for (const Source source : sources) {
    rc = source(os, request, collation);
    if (rc == noError) break;
  }
  return rc;
}

}  // namespace mirvo
