// The system tables in the collation data file (collation_data.h): the
// sections that describe a pair or a locale, written and read.
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "nlsdata/collation_data.h"
#include "nlsdata/primary_weights_data.h"

namespace mirvo::nlsdata {

namespace {

// Reads files in memory, for the tests and the generator's own check.
ReadAt fromMemory(std::span<const std::uint8_t> file) {
  return [file](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > file.size() || file.size() - offset < into.size()) return false;
    if (!into.empty()) std::memcpy(into.data(), file.data() + offset, into.size());
    return true;
  };
}

// Decodes one section of a pair into `found`; false for a section that is
// not well-formed or not in its place (a second byte table, changes to
// weights that no section gave).
bool readSection(SectionKind kind, const std::vector<std::uint8_t>& bytes, SystemCollation& found,
                 bool& haveTable) {
  const std::span<const std::uint8_t> encoded(bytes);
  PrimaryWeights& primary = found.characters.primary;
  switch (kind) {
    case SectionKind::byteTable:
      if (bytes.size() != found.table.size() || haveTable) return false;
      std::memcpy(found.table.data(), bytes.data(), found.table.size());
      haveTable = true;
      return true;
    case SectionKind::primaryWeights: {
      if (primary.weightLimit != 0) return false;
      std::optional<PrimaryWeights> decoded = decodePrimaryWeights(encoded);
      if (!decoded) return false;
      primary = std::move(*decoded);
      found.characters.utf8 = true;
      return true;
    }
    case SectionKind::primaryTailoring: {
      if (primary.weightLimit == 0) return false;
      std::optional<PrimaryWeights> decoded = decodeTailoring(primary, encoded);
      if (!decoded) return false;
      primary = std::move(*decoded);
      return true;
    }
    default:
      return true;
  }
}

// The sections of a locale's collator weights: the root's, shared by all,
// then the locale's changes to them, or the locale's weights whole where
// the changes would say more.
class PrimarySections {
 public:
  PrimarySections(CollationDataWriter& writer, const PrimaryWeights& root)
      : writer_(writer), root_(root) {}

  // Weights equal to those of an entry before take that entry's sections,
  // which writing them again would come to, as the writer keeps one copy
  // of equal sections: the entries of one collator share its weights.
  void add(const PrimaryWeights& primary, std::vector<std::uint32_t>& sections) {
    for (const auto& [weights, own] : written_) {
      if (*weights == primary) {
        sections.insert(sections.end(), own.begin(), own.end());
        return;
      }
    }
    std::vector<std::uint32_t> own = write(primary);
    sections.insert(sections.end(), own.begin(), own.end());
    written_.emplace_back(&primary, std::move(own));
  }

 private:
  std::vector<std::uint32_t> write(const PrimaryWeights& primary) {
    if (!rootSection_) {
      rootSection_ = writer_.addSection(SectionKind::primaryWeights, encodePrimaryWeights(root_));
    }
    if (primary == root_) return {*rootSection_};
    std::vector<std::uint8_t> changes = encodeTailoring(root_, primary);
    std::vector<std::uint8_t> whole = encodePrimaryWeights(primary);
    if (changes.size() < whole.size() && decodeTailoring(root_, changes) == primary) {
      return {*rootSection_, writer_.addSection(SectionKind::primaryTailoring, std::move(changes))};
    }
    return {writer_.addSection(SectionKind::primaryWeights, std::move(whole))};
  }

  CollationDataWriter& writer_;
  const PrimaryWeights& root_;
  std::optional<std::uint32_t> rootSection_;
  // The weights written so far, which the entries hold, and their sections.
  std::vector<std::pair<const PrimaryWeights*, std::vector<std::uint32_t>>> written_;
};

// The numbers of UTF-8 in the file's list of code pages.
bool isUtf8CodePage(std::uint32_t codePage) { return codePage == 65001 || codePage == 1208; }

// Most locales weigh nearly every character as the root collation does,
// which country 1 uses, so that is the root the others change.
const PrimaryWeights* rootWeights(const std::vector<CollationDataEntry>& entries) {
  const PrimaryWeights* root = nullptr;
  for (const CollationDataEntry& entry : entries) {
    if (entry.collation.characters.primary.weightLimit != 0 &&
        (root == nullptr || entry.country == 1)) {
      root = &entry.collation.characters.primary;
    }
  }
  return root;
}

}  // namespace

std::vector<std::uint8_t> makeCollationData(const std::vector<CollationDataEntry>& entries) {
  CollationDataWriter writer;
  const PrimaryWeights* root = rootWeights(entries);
  std::optional<PrimarySections> primarySections;
  if (root != nullptr) primarySections.emplace(writer, *root);
  for (const CollationDataEntry& entry : entries) {
    const SystemCollation& collation = entry.collation;
    std::vector<std::uint32_t> sections = {writer.addSection(
        SectionKind::byteTable, {collation.table.begin(), collation.table.end()})};
    if (collation.characters.utf8) {
      // A UTF-8 table is its weights.
      if (collation.characters.primary.weightLimit == 0) return {};
      primarySections->add(collation.characters.primary, sections);
    }
    if (entry.locale.empty()) {
      writer.addPair(entry.country, entry.codePage, sections);
    } else {
      writer.addLocale(entry.locale, entry.codePage, sections);
    }
  }
  std::vector<std::uint8_t> file = writer.finish();
  if (file.size() > largestCollationDataSize) return {};
  return file;
}

namespace {

// The system table that `sections` of `file` describe, for `codePage`.
bool collationOf(const CollationDataReader& file,
                 const std::optional<std::vector<std::uint32_t>>& sections, std::uint32_t codePage,
                 SystemCollation& collation, std::span<const std::uint32_t> held) {
  if (!sections) return false;
  SystemCollation found;
  bool haveTable = false;
  // The section that completes the weights: where the program holds them
  // laid out, none of the weights' sections is read.
  std::uint32_t completing = 0;
  for (const std::uint32_t n : *sections) {
    const SectionKind kind = file.sections()[n].kind;
    if (kind == SectionKind::primaryWeights || kind == SectionKind::primaryTailoring)
      completing = n;
  }
  const bool asHeld = isUtf8CodePage(codePage) && completing != 0 &&
                      std::find(held.begin(), held.end(), completing) != held.end();
  found.characters.heldSection = asHeld ? completing : 0;
  found.characters.utf8 = asHeld;
  for (const std::uint32_t n : *sections) {
    const SectionKind kind = file.sections()[n].kind;
    if (asHeld && kind != SectionKind::byteTable) continue;
    if (kind != SectionKind::byteTable && kind != SectionKind::primaryWeights &&
        kind != SectionKind::primaryTailoring) {
      continue;
    }
    const std::optional<std::vector<std::uint8_t>> bytes = file.readSection(n);
    if (!bytes || !readSection(kind, *bytes, found, haveTable)) return false;
  }
  // A UTF-8 code page is ordered by the collator's weights: a pair of one
  // without them (as an older layout wrote) is passed over.
  if (!haveTable || (isUtf8CodePage(codePage) && !found.characters.utf8)) return false;
  collation = std::move(found);
  return true;
}

}  // namespace

bool findCollation(const CollationDataReader& file, std::uint32_t country, std::uint32_t codePage,
                   SystemCollation& collation, std::span<const std::uint32_t> held) {
  return collationOf(file, file.sectionsOf(country, codePage), codePage, collation, held);
}

bool findLocaleCollation(const CollationDataReader& file, const std::string& name,
                         std::uint32_t codePage, SystemCollation& collation,
                         std::span<const std::uint32_t> held) {
  return collationOf(file, file.sectionsOfLocale(name, codePage), codePage, collation, held);
}

bool findCollation(std::span<const std::uint8_t> file, std::uint32_t country,
                   std::uint32_t codePage, SystemCollation& collation) {
  CollationDataReader reader;
  return reader.open(file.size(), fromMemory(file)) &&
         findCollation(reader, country, codePage, collation);
}

bool findLocaleCollation(std::span<const std::uint8_t> file, const std::string& name,
                         std::uint32_t codePage, SystemCollation& collation) {
  CollationDataReader reader;
  return reader.open(file.size(), fromMemory(file)) &&
         findLocaleCollation(reader, name, codePage, collation);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> collationDataPairs(
    std::span<const std::uint8_t> file) {
  CollationDataReader reader;
  if (!reader.open(file.size(), fromMemory(file))) return {};
  return reader.pairs();
}

std::vector<std::pair<std::string, std::uint32_t>> collationDataLocales(
    std::span<const std::uint8_t> file) {
  CollationDataReader reader;
  if (!reader.open(file.size(), fromMemory(file))) return {};
  return reader.locales();
}

}  // namespace mirvo::nlsdata
