// The collation data file (mirvo-collate.dat): the system tables that users
// commonly ask for, made at build time from ICU by mirvo_make_collation_data
// and installed beside the national-language module, so that a sort that
// needs one of them never loads ICU.
//
// The file is checked, not trusted: a header with a directory of sections,
// and each section and the header itself under a CRC-32 that the reader
// verifies before it uses a byte. A file of another shape, cut short or
// damaged is passed over as if it were missing. collation_data.md gives the
// layout.
//
// The reader copies what it uses into the program's memory through a
// `ReadAt` (the POSIX layer reads the file with pread), so that a file cut
// short or rewritten under a running sort can make a read fail or a
// checksum differ, never fault the process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nlsdata/system_collation.h"

namespace mirvo::nlsdata {

inline constexpr const char* collationDataName = "mirvo-collate.dat";

// The largest file the reader accepts: many times what the generator
// writes for every country and code page. A larger file is passed over
// unread, so that no read of it is larger than this, and the generator
// refuses to write one.
inline constexpr std::uint64_t largestCollationDataSize = std::uint64_t{16} << 20;

// The code pages whose tables the file holds for every known country, as
// the user documentation names them.
inline constexpr std::uint32_t collationDataCodePages[] = {
    437,   850,   852,   857,   858,   865,   866,   819,   1250,  1251,  1252,  1253,  1254,
    1255,  1256,  1257,  1258,  28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599,
    28600, 28601, 28602, 28603, 28604, 28605, 28606, 20866, 21866, 1208,  65001,
};

// What a section holds. Section 0 is always the index; the pairs name the
// others, each of a kind that says how to decode it. A reader passes over a
// kind it does not know.
enum class SectionKind : std::uint32_t {
  index = 1,      // the pairs, each with the numbers of its sections
  byteTable = 2,  // 256 byte weights
  // 3 held the character weights of an earlier layout; a reader passes
  // over it.
  // The collator's primary weights of a UTF-8 code page, whole
  // (encodePrimaryWeights), and the locale's changes to them
  // (encodeTailoring), which follow the whole ones they change.
  primaryWeights = 4,
  primaryTailoring = 5,
  // The sections of locales named by their locale name, for the current
  // country of a supported locale; at most one such section.
  localeIndex = 6,
};

// The CRC-32 of the file (the IEEE polynomial, reflected, initial value and
// final XOR all ones: the CRC of zlib and PNG), continued from `crc` over
// `bytes`; dataChecksum of "123456789" is 0xCBF43926.
std::uint32_t dataChecksum(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Builds a file: sections first, then the pairs that name them.
class CollationDataWriter {
 public:
  CollationDataWriter();
  // Adds a section and gives its number; a section of the same kind and
  // bytes as an earlier one is stored once, and that one's number comes
  // back. Its size is padded to a multiple of 4 with zeros.
  std::uint32_t addSection(SectionKind kind, std::vector<std::uint8_t> bytes);
  // The pair is described by these sections, in this order.
  void addPair(std::uint32_t country, std::uint32_t codePage,
               const std::vector<std::uint32_t>& sections);
  // The same for the locale `name` (as supportedLocales names it).
  void addLocale(const std::string& name, std::uint32_t codePage,
                 const std::vector<std::uint32_t>& sections);
  // The file's bytes.
  std::vector<std::uint8_t> finish() const;

 private:
  struct Section {
    SectionKind kind;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Section> sections_;
  std::vector<std::uint8_t> index_;
  std::uint32_t pairCount_ = 0;
  std::vector<std::uint8_t> localeIndex_;
  std::uint32_t localeCount_ = 0;
};

// Copies `into.size()` bytes from `offset` of the file; false unless every
// byte was read.
using ReadAt = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> into)>;

// Reads a file through `readAt`, verifying each part before it hands it on.
class CollationDataReader {
 public:
  struct Section {
    SectionKind kind;
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t checksum;
  };

  // Reads and verifies the header and the index of a file of `fileSize`
  // bytes; false for a file that is not a sound collation data file.
  bool open(std::uint64_t fileSize, ReadAt readAt);
  // The same for the program's own tables in memory, which are trusted as
  // the build made them: their checksums are not verified.
  bool openTrusted(std::span<const std::uint8_t> bytes);
  // The numbers of the sections of the pair, in the order the writer gave
  // them; nothing when the file does not hold the pair.
  std::optional<std::vector<std::uint32_t>> sectionsOf(std::uint32_t country,
                                                       std::uint32_t codePage) const;
  // The same for the locale `name`.
  std::optional<std::vector<std::uint32_t>> sectionsOfLocale(const std::string& name,
                                                             std::uint32_t codePage) const;
  // Every pair the file holds, in its order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs() const;
  // Every locale the file holds, with its code page, in its order.
  std::vector<std::pair<std::string, std::uint32_t>> locales() const;
  const std::vector<Section>& sections() const { return sections_; }
  // The bytes of section `number`, read now and verified against its
  // checksum (unless trusted); nothing when it cannot be read or does not
  // match.
  std::optional<std::vector<std::uint8_t>> readSection(std::uint32_t number) const;

 private:
  // A pair's section numbers are `count` entries of pairSections_ from
  // `first`: one block for the whole index, taken at once.
  struct Pair {
    std::uint32_t country;
    std::uint32_t codePage;
    std::uint32_t first;
    std::uint32_t count;
  };
  struct Locale {
    std::string name;
    std::uint32_t codePage;
    std::uint32_t first;
    std::uint32_t count;
  };
  bool open(std::uint64_t fileSize, ReadAt readAt, bool trusted);
  bool readIndex();
  bool readLocaleIndex();
  // Reads `count` section numbers at `at` of `bytes` into pairSections_.
  bool readSectionNumbers(std::span<const std::uint8_t> bytes, std::size_t& at,
                          std::uint32_t count);

  // What names an entry of the index: a pair by its country, or a locale
  // (`locale`) by its name, and the code page.
  struct EntryKey {
    bool locale;
    std::uint32_t country;
    std::string_view name;
    std::uint32_t codePage;
  };
  std::optional<std::vector<std::uint32_t>> sectionsOfEntry(const EntryKey& key) const;

  // Visits the entries of the pairs or of the locales in the trusted index,
  // from entry `from` on, with the country (0 for a locale), code page, name (empty for a pair)
  // and section numbers of each. The section numbers go as the index holds
  // them, a word each, and are taken out (sectionNumbers) only by the visit
  // that wants them. A template, so that the walk to an entry, which the
  // start of a sort makes, calls no function for each entry it passes.
  template <typename Visit>
  void scanTrusted(bool locales, std::uint32_t from, const Visit& visit) const;

  ReadAt readAt_;
  bool trusted_ = false;
  // The program's own tables, whose index is read where it stands.
  std::span<const std::uint8_t> trustedBytes_;
  std::vector<Section> sections_;
  std::vector<Pair> pairs_;
  std::vector<Locale> locales_;
  std::vector<std::uint32_t> pairSections_;
};

// A pair of the file, or with a `locale` name that locale's table in the
// code page (`country` is then not used).
struct CollationDataEntry {
  std::uint32_t country;
  std::uint32_t codePage;
  SystemCollation collation;
  std::string locale;
};

// The file's bytes for `entries`; empty when a UTF-8 entry has no primary
// weights or the file would be larger than largestCollationDataSize.
std::vector<std::uint8_t> makeCollationData(const std::vector<CollationDataEntry>& entries);

// The system table for `country` and `codePage` (both numbers, never 0)
// from an opened file; false when the file does not hold the pair, or one
// of its sections cannot be read, does not match its checksum or is not
// well-formed. `collation` is changed only on success. A UTF-8 pair whose
// weights are completed by one of the sections `held` (the root order's or
// a tailoring's, whose weights the program holds laid out) takes them from
// there (`heldSection`), undecoded.
bool findCollation(const CollationDataReader& file, std::uint32_t country, std::uint32_t codePage,
                   SystemCollation& collation, std::span<const std::uint32_t> held = {});

// The same for the locale `name`.
bool findLocaleCollation(const CollationDataReader& file, const std::string& name,
                         std::uint32_t codePage, SystemCollation& collation,
                         std::span<const std::uint32_t> held = {});

// The same from the file's bytes in memory.
bool findCollation(std::span<const std::uint8_t> file, std::uint32_t country,
                   std::uint32_t codePage, SystemCollation& collation);
bool findLocaleCollation(std::span<const std::uint8_t> file, const std::string& name,
                         std::uint32_t codePage, SystemCollation& collation);

// Every pair the file holds, in its order; empty for a file that is not
// sound.
std::vector<std::pair<std::uint32_t, std::uint32_t>> collationDataPairs(
    std::span<const std::uint8_t> file);
std::vector<std::pair<std::string, std::uint32_t>> collationDataLocales(
    std::span<const std::uint8_t> file);

}  // namespace mirvo::nlsdata
