// Writing and reading the collation data file (collation_data.h,
// collation_data.md).
//
// Sections: the checksum, the writer, the reader, and the sections that
// describe a system table (byte table, character weights).
#include "nlsdata/collation_data.h"

#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include "nlsdata/primary_weights_data.h"

namespace mirvo::nlsdata {
namespace {

constexpr char magic[8] = {'M', 'I', 'R', 'V', 'O', 'C', 'D', '2'};
// Magic, file size, section count; then the directory and its checksum.
constexpr std::size_t fixedHeaderSize = 16;
constexpr std::size_t directoryEntrySize = 16;

constexpr std::size_t headerSize(std::size_t sectionCount) {
  return fixedHeaderSize + sectionCount * directoryEntrySize + 4;
}

void putWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(word >> shift));
}

void setWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
}

// A checked view of bytes: every read says whether it lies inside.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::optional<std::uint32_t> word(std::size_t at) const {
    if (!holds(at, 4)) return std::nullopt;
    std::uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = (w << 8) | bytes_[at + static_cast<std::size_t>(i)];
    return w;
  }
  bool holds(std::size_t at, std::size_t size) const {
    return at <= bytes_.size() && bytes_.size() - at >= size;
  }
  const std::uint8_t* at(std::size_t offset) const { return bytes_.data() + offset; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// The CRC tables for eight bytes at a time: table k gives the CRC of a byte
// followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crcTables = [] {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t c = tables[k - 1][n];
      tables[k][n] = tables[0][c & 0xFF] ^ (c >> 8);
    }
  }
  return tables;
}();

}  // namespace

// ---- The checksum ---------------------------------------------------------

std::uint32_t dataChecksum(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  const auto& t = crcTables;
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, p += 8) {
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; left > 0; --left, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ---- The writer -----------------------------------------------------------

CollationDataWriter::CollationDataWriter() {
  sections_.push_back({SectionKind::index, {}});  // filled by finish
}

std::uint32_t CollationDataWriter::addSection(SectionKind kind, std::vector<std::uint8_t> bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  for (std::size_t n = 1; n < sections_.size(); ++n) {
    if (sections_[n].kind == kind && sections_[n].bytes == bytes) {
      return static_cast<std::uint32_t>(n);
    }
  }
  sections_.push_back({kind, std::move(bytes)});
  return static_cast<std::uint32_t>(sections_.size() - 1);
}

void CollationDataWriter::addPair(std::uint32_t country, std::uint32_t codePage,
                                  const std::vector<std::uint32_t>& sections) {
  putWord(index_, country);
  putWord(index_, codePage);
  putWord(index_, static_cast<std::uint32_t>(sections.size()));
  for (const std::uint32_t n : sections) putWord(index_, n);
  ++pairCount_;
}

std::vector<std::uint8_t> CollationDataWriter::finish() const {
  std::vector<std::uint8_t> index;
  putWord(index, pairCount_);
  index.insert(index.end(), index_.begin(), index_.end());
  const auto bytesOf = [&](std::size_t n) -> const std::vector<std::uint8_t>& {
    return n == 0 ? index : sections_[n].bytes;
  };

  std::vector<std::uint8_t> out(magic, magic + sizeof magic);
  putWord(out, 0);  // the file size, once known
  putWord(out, static_cast<std::uint32_t>(sections_.size()));
  std::size_t offset = headerSize(sections_.size());
  for (std::size_t n = 0; n < sections_.size(); ++n) {
    const std::vector<std::uint8_t>& bytes = bytesOf(n);
    putWord(out, static_cast<std::uint32_t>(sections_[n].kind));
    putWord(out, static_cast<std::uint32_t>(offset));
    putWord(out, static_cast<std::uint32_t>(bytes.size()));
    putWord(out, dataChecksum(bytes));
    offset += bytes.size();
  }
  setWord(out, 8, static_cast<std::uint32_t>(offset));
  putWord(out, dataChecksum(out));
  for (std::size_t n = 0; n < sections_.size(); ++n) {
    const std::vector<std::uint8_t>& bytes = bytesOf(n);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// ---- The reader -----------------------------------------------------------

bool CollationDataReader::open(std::uint64_t fileSize, ReadAt readAt) {
  readAt_ = std::move(readAt);
  sections_.clear();
  pairs_.clear();
  pairSections_.clear();
  std::vector<std::uint8_t> header(fixedHeaderSize);
  if (fileSize < headerSize(1) || fileSize > std::numeric_limits<std::uint32_t>::max() ||
      !readAt_(0, header) || std::memcmp(header.data(), magic, sizeof magic) != 0) {
    return false;
  }
  const std::uint32_t size = *Bytes(header).word(8);
  const std::uint32_t count = *Bytes(header).word(12);
  // The directory must fit into the file before any of it is taken.
  if (size != fileSize || count == 0 || (size - headerSize(0)) / directoryEntrySize < count) {
    return false;
  }
  header.resize(headerSize(count));
  if (!readAt_(fixedHeaderSize, std::span(header).subspan(fixedHeaderSize))) return false;
  const Bytes bytes(header);
  const std::size_t checked = header.size() - 4;
  if (dataChecksum(std::span(header).first(checked)) != *bytes.word(checked)) return false;
  sections_.reserve(count);
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::size_t at = fixedHeaderSize + std::size_t{n} * directoryEntrySize;
    const Section section{static_cast<SectionKind>(*bytes.word(at)), *bytes.word(at + 4),
                          *bytes.word(at + 8), *bytes.word(at + 12)};
    if (section.offset < header.size() || section.offset > size ||
        size - section.offset < section.size) {
      return false;
    }
    sections_.push_back(section);
  }
  if (sections_[0].kind != SectionKind::index || !readIndex()) {
    sections_.clear();
    pairs_.clear();
    pairSections_.clear();
    return false;
  }
  return true;
}

bool CollationDataReader::readIndex() {
  const std::optional<std::vector<std::uint8_t>> index = readSection(0);
  if (!index) return false;
  const Bytes bytes(*index);
  const std::optional<std::uint32_t> pairCount = bytes.word(0);
  // Each pair takes at least 12 bytes and each section number 4, so the
  // index's size bounds both before anything is taken.
  if (!pairCount || *pairCount > bytes.size() / 12) return false;
  pairs_.reserve(*pairCount);
  pairSections_.reserve(bytes.size() / 4);
  std::size_t at = 4;
  for (std::uint32_t p = 0; p < *pairCount; ++p) {
    const std::optional<std::uint32_t> country = bytes.word(at);
    const std::optional<std::uint32_t> codePage = bytes.word(at + 4);
    const std::optional<std::uint32_t> count = bytes.word(at + 8);
    at += 12;
    if (!country || !codePage || !count || !bytes.holds(at, std::size_t{*count} * 4)) return false;
    pairs_.push_back(
        {*country, *codePage, static_cast<std::uint32_t>(pairSections_.size()), *count});
    for (std::uint32_t i = 0; i < *count; ++i, at += 4) {
      const std::uint32_t n = *bytes.word(at);
      if (n == 0 || n >= sections_.size()) return false;
      pairSections_.push_back(n);
    }
  }
  return at == bytes.size();
}

std::optional<std::vector<std::uint32_t>> CollationDataReader::sectionsOf(
    std::uint32_t country, std::uint32_t codePage) const {
  for (const Pair& pair : pairs_) {
    if (pair.country != country || pair.codePage != codePage) continue;
    const auto first = pairSections_.begin() + pair.first;
    return std::vector<std::uint32_t>(first, first + pair.count);
  }
  return std::nullopt;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> CollationDataReader::pairs() const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> result;
  for (const Pair& pair : pairs_) result.emplace_back(pair.country, pair.codePage);
  return result;
}

std::optional<std::vector<std::uint8_t>> CollationDataReader::readSection(
    std::uint32_t number) const {
  if (number >= sections_.size()) return std::nullopt;
  const Section& section = sections_[number];
  std::vector<std::uint8_t> bytes(section.size);
  if (!readAt_(section.offset, bytes) || dataChecksum(bytes) != section.checksum) {
    return std::nullopt;
  }
  return bytes;
}

// ---- The sections of a system table ---------------------------------------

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

  void add(const PrimaryWeights& primary, std::vector<std::uint32_t>& sections) {
    if (!rootSection_) {
      rootSection_ = writer_.addSection(SectionKind::primaryWeights, encodePrimaryWeights(root_));
    }
    if (primary == root_) {
      sections.push_back(*rootSection_);
      return;
    }
    std::vector<std::uint8_t> changes = encodeTailoring(root_, primary);
    std::vector<std::uint8_t> whole = encodePrimaryWeights(primary);
    if (changes.size() < whole.size() && decodeTailoring(root_, changes) == primary) {
      sections.push_back(*rootSection_);
      sections.push_back(writer_.addSection(SectionKind::primaryTailoring, std::move(changes)));
    } else {
      sections.push_back(writer_.addSection(SectionKind::primaryWeights, std::move(whole)));
    }
  }

 private:
  CollationDataWriter& writer_;
  const PrimaryWeights& root_;
  std::optional<std::uint32_t> rootSection_;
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
    writer.addPair(entry.country, entry.codePage, sections);
  }
  return writer.finish();
}

bool findCollation(const CollationDataReader& file, std::uint32_t country, std::uint32_t codePage,
                   SystemCollation& collation) {
  const std::optional<std::vector<std::uint32_t>> sections = file.sectionsOf(country, codePage);
  if (!sections) return false;
  SystemCollation found;
  bool haveTable = false;
  for (const std::uint32_t n : *sections) {
    const SectionKind kind = file.sections()[n].kind;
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

bool findCollation(std::span<const std::uint8_t> file, std::uint32_t country,
                   std::uint32_t codePage, SystemCollation& collation) {
  CollationDataReader reader;
  return reader.open(file.size(), fromMemory(file)) &&
         findCollation(reader, country, codePage, collation);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> collationDataPairs(
    std::span<const std::uint8_t> file) {
  CollationDataReader reader;
  if (!reader.open(file.size(), fromMemory(file))) return {};
  return reader.pairs();
}

}  // namespace mirvo::nlsdata
