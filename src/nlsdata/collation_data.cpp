// Writing and reading the collation data file (collation_data.h,
// collation_data.md).
//
// Sections: the checksum, the writer, the reader; collation_tables.cpp
// has the sections that describe a system table.
#include "nlsdata/collation_data.h"

#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "nlsdata/supported_locales.h"

namespace mirvo::nlsdata {
namespace {

// Eight characters without a NUL, so `sizeof magic` is 8 and the file size follows at offset 8,
// the section count at 12.
constexpr char magic[8] = {'M', 'I', 'R', 'V', 'O', 'C', 'D', '3'};
// Magic, file size, section count; then the directory and its checksum.
constexpr std::size_t fixedHeaderSize = 16;
// Four words: the section's kind, its offset from the start of the file, its size and its
// checksum.
constexpr std::size_t directoryEntrySize = 16;
// Longer than any locale's name.
constexpr std::uint32_t maximumLocaleName = 64;

// The 4 bytes at the end are the directory's checksum. One section gives 16 + 16 + 4 = 36 bytes,
// the least a file can have; headerSize(0), 20 bytes, is the part that does not grow with the
// count.
constexpr std::size_t headerSize(std::size_t sectionCount) {
  return fixedHeaderSize + sectionCount * directoryEntrySize + 4;
}

// Lowest byte first, whatever the machine's own order: 0x12345678 is appended as 78 56 34 12.
void putWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Overwrites four bytes that must already be in `out`; it does not grow the vector.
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
    // Going from the highest byte down, each shift makes room for the next lower one.
    for (int i = 3; i >= 0; --i) w = (w << 8) | bytes_[at + static_cast<std::size_t>(i)];
    return w;
  }
  bool holds(std::size_t at, std::size_t size) const {
    // Compares what is left behind `at` instead of adding `at` and `size`, whose sum could wrap.
    // The first test keeps the subtraction from wrapping in its turn.
    return at <= bytes_.size() && bytes_.size() - at >= size;
  }
  // Unlike `word`, this checks nothing: the caller asks `holds` first.
  const std::uint8_t* at(std::size_t offset) const { return bytes_.data() + offset; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// A little-endian word of the program's own tables, which need no checks.
std::uint32_t trustedWord(const std::uint8_t* at) {
  // Each byte is widened to 32 unsigned bits before its shift, since a plain byte would become an
  // int and a high byte of 0x80 or more would reach its sign bit. Reading by bytes also asks no
  // alignment of the tables.
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

// The section numbers of an index record, a word each.
std::vector<std::uint32_t> sectionNumbers(std::span<const std::uint8_t> words) {
  // Takes raw words as scanTrusted hands them out, so an entry's numbers are decoded just when
  // that entry is the one looked for.
  std::vector<std::uint32_t> numbers(words.size() / 4);
  for (std::size_t k = 0; k < numbers.size(); ++k) numbers[k] = trustedWord(&words[4 * k]);
  return numbers;
}

// The CRC tables for eight bytes at a time: table k gives the CRC of a byte
// followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> crcTables = [] {
  // Built at compile time. Table 0 is the usual table for one byte at a time, and the other seven
  // are derived from it.
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // One step per bit, lowest bit first, with the CRC-32 polynomial in its reflected form.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  // Table k is table k - 1 moved on by one zero byte: the step of the byte loop in dataChecksum
  // with a zero as input. Each table therefore needs the one before it complete.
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
  // The CRC-32 that zlib also computes: from a `crc` of 0, the nine bytes "123456789" give
  // 0xCBF43926, eight of them in the first loop and one in the second. Because the value is
  // inverted on the way in and again on the way out, the result for one stretch can be passed as
  // `crc` for the next and gives the checksum of both together.
  const auto& t = crcTables;
  crc = ~crc;
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, p += 8) {
    // The CRC so far is four bytes wide, so it mixes with the first four of the eight bytes. The
    // first byte has seven more behind it and takes table 7, the last has none and takes table 0.
    const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                     std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  // The up to seven bytes left over, one at a time.
  for (; left > 0; --left, ++p) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// ---- The writer -----------------------------------------------------------

CollationDataWriter::CollationDataWriter() {
  // Number 0 is held for the index from the start, so the numbers that addSection gives out stay
  // right when finish fills it.
  sections_.push_back({SectionKind::index, {}});  // filled by finish
}

// Returns the section's number for addPair and addLocale. The bytes are padded before they are
// compared, so a section is stored once however many entries use it, and two that differ just in
// zeros at the end within the padding also share a number. With 5 bytes the section takes 8, and
// its size in the directory is then 8 too.
std::uint32_t CollationDataWriter::addSection(SectionKind kind, std::vector<std::uint8_t> bytes) {
  while (bytes.size() % 4 != 0) bytes.push_back(0);
  // Starts behind the index, which has no bytes yet. The kind must match as well, since the same
  // bytes can mean something else in another kind of section.
  for (std::size_t n = 1; n < sections_.size(); ++n) {
    if (sections_[n].kind == kind && sections_[n].bytes == bytes) {
      return static_cast<std::uint32_t>(n);
    }
  }
  sections_.push_back({kind, std::move(bytes)});
  return static_cast<std::uint32_t>(sections_.size() - 1);
}

// Appends one index record: country, code page, number of sections, then the section numbers, so
// 12 bytes and 4 more per section. Records are not checked for repeats; a lookup takes the first
// that matches.
void CollationDataWriter::addPair(std::uint32_t country, std::uint32_t codePage,
                                  const std::vector<std::uint32_t>& sections) {
  putWord(index_, country);
  putWord(index_, codePage);
  putWord(index_, static_cast<std::uint32_t>(sections.size()));
  for (const std::uint32_t n : sections) putWord(index_, n);
  ++pairCount_;
}

// The locale's record differs from a pair's in the name, whose length is stored without the
// padding. A name of 5 bytes is followed by 3 zeros, and the reader rounds 5 up to 8 to find the
// section count. Padding by the size of the whole index works because each record before it ends
// on a word.
void CollationDataWriter::addLocale(const std::string& name, std::uint32_t codePage,
                                    const std::vector<std::uint32_t>& sections) {
  putWord(localeIndex_, codePage);
  putWord(localeIndex_, static_cast<std::uint32_t>(name.size()));
  localeIndex_.insert(localeIndex_.end(), name.begin(), name.end());
  while (localeIndex_.size() % 4 != 0) localeIndex_.push_back(0);
  putWord(localeIndex_, static_cast<std::uint32_t>(sections.size()));
  for (const std::uint32_t n : sections) putWord(localeIndex_, n);
  ++localeCount_;
}

// Works on copies and leaves the writer as it was, so sections and entries can still be added and
// finish called again. The order of the file is header, directory, directory checksum, then the
// sections in the order of their numbers.
std::vector<std::uint8_t> CollationDataWriter::finish() const {
  std::vector<std::uint8_t> index;
  putWord(index, pairCount_);
  index.insert(index.end(), index_.begin(), index_.end());
  std::vector<Section> sections = sections_;
  if (localeCount_ != 0) {
    std::vector<std::uint8_t> locales;
    putWord(locales, localeCount_);
    locales.insert(locales.end(), localeIndex_.begin(), localeIndex_.end());
    // The locale index goes behind the other sections, so the numbers already stored in the
    // records do not shift. Without locales it is left out, which readLocaleIndex accepts.
    sections.push_back({SectionKind::localeIndex, std::move(locales)});
  }
  const auto bytesOf = [&](std::size_t n) -> const std::vector<std::uint8_t>& {
    // Section 0 in `sections` still has no bytes; the index built above stands in for it, both in
    // the directory and in the body.
    return n == 0 ? index : sections[n].bytes;
  };

  std::vector<std::uint8_t> out(magic, magic + sizeof magic);
  putWord(out, 0);  // the file size, once known
  putWord(out, static_cast<std::uint32_t>(sections.size()));
  // The first section starts right behind the directory's checksum: at 52 when there are two
  // sections. The header and the sections are whole words, so each offset is a multiple of 4.
  std::size_t offset = headerSize(sections.size());
  for (std::size_t n = 0; n < sections.size(); ++n) {
    const std::vector<std::uint8_t>& bytes = bytesOf(n);
    putWord(out, static_cast<std::uint32_t>(sections[n].kind));
    putWord(out, static_cast<std::uint32_t>(offset));
    putWord(out, static_cast<std::uint32_t>(bytes.size()));
    putWord(out, dataChecksum(bytes));
    offset += bytes.size();
  }
  // After the loop `offset` is the size of the whole file. It must be in place before the next
  // line, because the checksum covers it.
  setWord(out, 8, static_cast<std::uint32_t>(offset));
  // At this point `out` holds the magic, the two words and the directory, which is just what
  // `open` sums up to check them. The sections are covered by their own checksums in the
  // directory.
  putWord(out, dataChecksum(out));
  for (std::size_t n = 0; n < sections.size(); ++n) {
    const std::vector<std::uint8_t>& bytes = bytesOf(n);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

// ---- The reader -----------------------------------------------------------

bool CollationDataReader::openTrusted(std::span<const std::uint8_t> bytes) {
  // The span is kept and not its bytes, so the tables must outlive the reader's use. It is set
  // before `open`, which reads the directory through it.
  trustedBytes_ = bytes;
  // The callback holds its own copy of the span, since `readAt_` is used long after this call, by
  // readSection.
  const bool opened = open(
      bytes.size(),
      [bytes](std::uint64_t offset, std::span<std::uint8_t> into) {
        if (offset > bytes.size() || bytes.size() - offset < into.size()) return false;
        // An empty section may come with a null destination, which memcpy does not allow even for
        // zero bytes.
        if (!into.empty()) std::memcpy(into.data(), bytes.data() + offset, into.size());
        return true;
      },
      true);
  return opened;
}

bool CollationDataReader::open(std::uint64_t fileSize, ReadAt readAt) {
  // Forgets tables opened earlier: the lookups choose their way by whether this span is empty.
  trustedBytes_ = {};
  return open(fileSize, std::move(readAt), false);
}

bool CollationDataReader::open(std::uint64_t fileSize, ReadAt readAt, bool trusted) {
  // Everything from an earlier open is dropped first, so a reader can be opened again and a
  // failure below leaves no old entries behind.
  trusted_ = trusted;
  readAt_ = std::move(readAt);
  sections_.clear();
  pairs_.clear();
  locales_.clear();
  pairSections_.clear();
  std::vector<std::uint8_t> header(fixedHeaderSize);
  // A file larger than any the generator writes is passed over unread.
  if (fileSize < headerSize(1) || fileSize > largestCollationDataSize || !readAt_(0, header) ||
      std::memcmp(header.data(), magic, sizeof magic) != 0) {
    return false;
  }
  // The header is 16 bytes, so the words at 8 and 12 lie inside it and need no test.
  const std::uint32_t size = *Bytes(header).word(8);
  // The count is bounded by a division, so a huge count cannot overflow a product. A file of 100
  // bytes has room for (100 - 20) / 16 = 5 entries at most.
  const std::uint32_t count = *Bytes(header).word(12);
  // The directory must fit into the file before any of it is taken.
  if (size != fileSize || count == 0 || (size - headerSize(0)) / directoryEntrySize < count) {
    return false;
  }
  // The program's own tables: the directory is taken where it stands, and
  // the index looked up there when asked.
  if (trusted_) {
    // Here `pairs_` and `locales_` stay empty and no checksum is computed; the lookups walk the
    // index with scanTrusted instead.
    sections_.resize(count);
    for (std::uint32_t n = 0; n < count; ++n) {
      const std::uint8_t* at = trustedBytes_.data() + fixedHeaderSize + n * directoryEntrySize;
      sections_[n] = {static_cast<SectionKind>(trustedWord(at)), trustedWord(at + 4),
                      trustedWord(at + 8), trustedWord(at + 12)};
    }
    return sections_[0].kind == SectionKind::index;
  }
  // The first 16 bytes stay in place and just the rest is read behind them, so that the checksum
  // can run over the header as a whole.
  header.resize(headerSize(count));
  if (!readAt_(fixedHeaderSize, std::span(header).subspan(fixedHeaderSize))) return false;
  const Bytes bytes(header);
  // The last four bytes are the stored checksum and are left out of the sum.
  const std::size_t checked = header.size() - 4;
  if (dataChecksum(std::span(header).first(checked)) != *bytes.word(checked)) {
    return false;
  }
  sections_.reserve(count);
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::size_t at = fixedHeaderSize + std::size_t{n} * directoryEntrySize;
    const Section section{static_cast<SectionKind>(*bytes.word(at)), *bytes.word(at + 4),
                          *bytes.word(at + 8), *bytes.word(at + 12)};
    // A section may not reach into the header or past the end of the file. The two comparisons of
    // the offset come first so that the subtraction cannot wrap. An empty section right at the end
    // of the file passes.
    if (section.offset < header.size() || section.offset > size ||
        size - section.offset < section.size) {
      return false;
    }
    sections_.push_back(section);
  }
  // Both index readers need the complete directory, to read their section and to check the section
  // numbers, so they run after the loop. If either fails, what it had taken so far is cleared
  // again.
  if (sections_[0].kind != SectionKind::index || !readIndex() || !readLocaleIndex()) {
    sections_.clear();
    pairs_.clear();
    locales_.clear();
    pairSections_.clear();
    return false;
  }
  return true;
}

// Appends `count` numbers to `pairSections_`, which pairs and locales share; an entry keeps just
// where its numbers begin and how many there are. On return `at` stands behind them, at the next
// record.
bool CollationDataReader::readSectionNumbers(std::span<const std::uint8_t> bytes, std::size_t& at,
                                             std::uint32_t count) {
  const Bytes in(bytes);
  if (!in.holds(at, std::size_t{count} * 4)) return false;
  for (std::uint32_t i = 0; i < count; ++i, at += 4) {
    const std::uint32_t n = *in.word(at);
    // Number 0 is the index itself, and the locale index is no table either, so an entry may name
    // neither, nor a number beyond the directory.
    if (n == 0 || n >= sections_.size() || sections_[n].kind == SectionKind::localeIndex) {
      return false;
    }
    pairSections_.push_back(n);
  }
  return true;
}

// The locales' index: a count, then for each its code page, the length of
// its name, the name padded with zeros to a word, and its section numbers
// as a pair has them. A file without one names no locales.
bool CollationDataReader::readLocaleIndex() {
  std::optional<std::uint32_t> number;
  for (std::uint32_t n = 1; n < sections_.size(); ++n) {
    if (sections_[n].kind != SectionKind::localeIndex) continue;
    // With two locale indexes it would be unclear which one counts, so the file is refused.
    if (number) return false;
    number = n;
  }
  if (!number) return true;
  const std::optional<std::vector<std::uint8_t>> index = readSection(*number);
  if (!index) return false;
  const Bytes bytes(*index);
  const std::optional<std::uint32_t> count = bytes.word(0);
  // Each locale takes at least 12 bytes.
  if (!count || *count > bytes.size() / 12) return false;
  locales_.reserve(*count);
  std::size_t at = 4;
  for (std::uint32_t l = 0; l < *count; ++l) {
    const std::optional<std::uint32_t> codePage = bytes.word(at);
    const std::optional<std::uint32_t> length = bytes.word(at + 4);
    // The length is bounded before it is used to find the end of the name.
    if (!codePage || !length || *length == 0 || *length > maximumLocaleName) return false;
    at += 8;
    // Rounds up to whole words: 5 gives 8, and 8 stays 8.
    const std::size_t padded = (std::size_t{*length} + 3) / 4 * 4;
    // The 4 bytes more are the section count behind the name, so the word read below is known to
    // be there.
    if (!bytes.holds(at, padded + 4)) return false;
    std::string name(reinterpret_cast<const char*>(bytes.at(at)), *length);
    at += padded;
    const std::uint32_t sectionCount = *bytes.word(at);
    at += 4;
    // Noted before readSectionNumbers appends, as the place where this locale's numbers will
    // begin.
    const auto first = static_cast<std::uint32_t>(pairSections_.size());
    if (!readSectionNumbers(*index, at, sectionCount)) return false;
    locales_.push_back({std::move(name), *codePage, first, sectionCount});
  }
  // The records must fill the section exactly; bytes left over mean that counts and contents
  // disagree.
  return at == bytes.size();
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
  // The index holds no more section numbers than it has words, so its own numbers fit without
  // another allocation.
  pairSections_.reserve(bytes.size() / 4);
  std::size_t at = 4;
  for (std::uint32_t p = 0; p < *pairCount; ++p) {
    const std::optional<std::uint32_t> country = bytes.word(at);
    const std::optional<std::uint32_t> codePage = bytes.word(at + 4);
    const std::optional<std::uint32_t> count = bytes.word(at + 8);
    at += 12;
    if (!country || !codePage || !count) return false;
    // The pair is stored before its numbers, while the size of `pairSections_` is still the place
    // of the first one. A pair with two sections takes 12 + 8 bytes, so an index with that pair
    // alone is 4 + 20 = 24 bytes long.
    pairs_.push_back(
        {*country, *codePage, static_cast<std::uint32_t>(pairSections_.size()), *count});
    if (!readSectionNumbers(*index, at, *count)) return false;
  }
  return at == bytes.size();
}

// The program's own tables, where they stand, in the index's order from
// entry `from` on: each pair's country and code page (or each locale's code
// page and name) and section numbers, to `visit` until it returns true. The
// entries before `from` are stepped over unseen.
template <typename Visit>
void CollationDataReader::scanTrusted(bool locales, std::uint32_t from, const Visit& visit) const {
  // Nothing here is tested against the end of the tables: the walk relies on their counts and
  // lengths being right, as the writer lays them down.
  const std::uint8_t* bytes = trustedBytes_.data();
  for (const Section& section : sections_) {
    if (section.kind != (locales ? SectionKind::localeIndex : SectionKind::index)) continue;
    std::size_t at = section.offset + 4;
    const std::uint32_t entries = trustedWord(bytes + section.offset);
    for (std::uint32_t n = 0; n < entries; ++n) {
      // For a pair these two words are country and code page, for a locale the code page and the
      // length of its name. The call of `visit` below puts them in one order and gives 0 as a
      // locale's country.
      const std::uint32_t first = trustedWord(bytes + at);
      const std::uint32_t second = trustedWord(bytes + at + 4);
      std::string_view name;
      at += 8;
      if (locales) {
        name = {reinterpret_cast<const char*>(bytes + at), second};
        // Skips the padding as well, to reach the section count.
        at += (std::size_t{second} + 3) / 4 * 4;
      }
      const std::size_t count = trustedWord(bytes + at);
      const std::span<const std::uint8_t> numbers(bytes + at + 4, count * 4);
      at += 4 + count * 4;
      // Entries differ in length, so those before `from` must still be walked to find where the
      // next one starts.
      if (n >= from && visit(locales ? 0 : first, locales ? first : second, name, numbers)) return;
    }
    // One section of the kind is enough; a second would not be looked at.
    return;
  }
}

std::optional<std::vector<std::uint32_t>> CollationDataReader::sectionsOf(
    std::uint32_t country, std::uint32_t codePage) const {
  return sectionsOfEntry({false, country, {}, codePage});
}

std::optional<std::vector<std::uint32_t>> CollationDataReader::sectionsOfLocale(
    const std::string& name, std::uint32_t codePage) const {
  return sectionsOfEntry({true, 0, name, codePage});
}

std::optional<std::vector<std::uint32_t>> CollationDataReader::sectionsOfEntry(
    const EntryKey& key) const {
  // The one test for both kinds of entry and both ways of storing them: the code page must match,
  // and then the name or the country.
  const auto named = [&key](std::uint32_t country, std::string_view name, std::uint32_t codePage) {
    return codePage == key.codePage && (key.locale ? name == key.name : country == key.country);
  };
  if (!trustedBytes_.empty()) {
    std::optional<std::vector<std::uint32_t>> found;
    const auto visit = [&](std::uint32_t country, std::uint32_t codePage, std::string_view name,
                           std::span<const std::uint8_t> numbers) {
      if (!named(country, name, codePage)) return false;
      found = sectionNumbers(numbers);
      return true;
    };
    // The build lists the supported locales in the order of their list, so
    // a locale's place there is that of its entry, and the walk compares no
    // name before it; tables built from another list are searched whole.
    const std::uint32_t from =
        key.locale ? static_cast<std::uint32_t>(supportedLocaleIndex(key.name).value_or(0)) : 0;
    scanTrusted(key.locale, from, visit);
    // A locale may also stand before its expected place, so the walk starts over at the front.
    // After a walk from 0 that would find nothing new.
    if (!found && from > 0) scanTrusted(key.locale, 0, visit);
    return found;
  }
  // Copies an entry's stretch of `pairSections_`. Its place and count were stored by the index
  // readers, which appended just that many numbers.
  const auto numbers = [this](std::uint32_t first, std::uint32_t count) {
    const auto begin = pairSections_.begin() + first;
    return std::vector<std::uint32_t>(begin, begin + count);
  };
  if (key.locale) {
    for (const Locale& locale : locales_) {
      if (named(0, locale.name, locale.codePage)) return numbers(locale.first, locale.count);
    }
  } else {
    for (const Pair& pair : pairs_) {
      if (named(pair.country, {}, pair.codePage)) return numbers(pair.first, pair.count);
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::uint32_t>> CollationDataReader::locales() const {
  std::vector<std::pair<std::string, std::uint32_t>> result;
  if (!trustedBytes_.empty()) {
    // The visitor returns false each time, so the walk goes on to the last locale. `locales_` is
    // empty for such tables, and the loop below adds nothing twice.
    scanTrusted(true, 0,
                [&](std::uint32_t, std::uint32_t cp, std::string_view locale,
                    std::span<const std::uint8_t>) {
                  result.emplace_back(std::string(locale), cp);
                  return false;
                });
  }
  for (const Locale& locale : locales_) result.emplace_back(locale.name, locale.codePage);
  return result;
}

// As in `locales`, one of the two sources is empty, and the pairs come in the order of the index.
std::vector<std::pair<std::uint32_t, std::uint32_t>> CollationDataReader::pairs() const {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> result;
  if (!trustedBytes_.empty()) {
    scanTrusted(
        false, 0,
        [&](std::uint32_t c, std::uint32_t cp, std::string_view, std::span<const std::uint8_t>) {
          result.emplace_back(c, cp);
          return false;
        });
  }
  for (const Pair& pair : pairs_) result.emplace_back(pair.country, pair.codePage);
  return result;
}

// Reads a whole section, with the zeros that addSection padded it with, so a reader of its
// contents must allow for up to three bytes more than were given to the writer.
std::optional<std::vector<std::uint8_t>> CollationDataReader::readSection(
    std::uint32_t number) const {
  if (number >= sections_.size()) return std::nullopt;
  const Section& section = sections_[number];
  std::vector<std::uint8_t> bytes(section.size);
  // The checksum is tested on each read of a file and not when it is opened, so damage in a table
  // shows when that table is asked for. The two indexes are read during `open`, and damage there
  // makes it fail.
  if (!readAt_(section.offset, bytes) || (!trusted_ && dataChecksum(bytes) != section.checksum)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace mirvo::nlsdata
