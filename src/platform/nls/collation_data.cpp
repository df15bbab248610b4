// Writing and reading the collation data file (collation_data.h).
#include "platform/nls/collation_data.h"

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

namespace mirvo::platform {
namespace {

// The file is a 16-byte header (these eight bytes, the entry count, the size of the whole file),
// then the entries, each of four words: country, code page, offset of the table, offset of the
// character weights. The tables and weight blocks follow, and offsets count from the start of the
// file.
constexpr char magic[8] = {'M', 'I', 'R', 'V', 'O', 'C', 'D', '1'};
constexpr std::size_t headerSize = 16;
constexpr std::size_t entrySize = 16;

// Low byte first whatever the machine's own order, as Reader::word takes it back: 0x0102 goes out
// as 02 01 00 00.
void putWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(word >> shift));
}

// Fills in a word whose value is known only later; its four bytes must already be in `out`.
void setWord(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
}

// A checked view of the file: every read says whether it lies inside.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> file) : file_(file) {}

  std::optional<std::uint32_t> word(std::size_t at) const {
    // The first test keeps the unsigned subtraction from wrapping when `at` lies past the end.
    if (at > file_.size() || file_.size() - at < 4) return std::nullopt;
    std::uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = (w << 8) | file_[at + static_cast<std::size_t>(i)];
    return w;
  }
  bool holds(std::size_t at, std::size_t size) const {
    return at <= file_.size() && file_.size() - at >= size;
  }
  // Checks nothing: the caller asks `holds` first.
  const std::uint8_t* at(std::size_t offset) const { return file_.data() + offset; }

  // The entry count of a file whose header and entry list are whole.
  std::optional<std::uint32_t> entryCount() const {
    if (file_.size() < headerSize || std::memcmp(file_.data(), magic, sizeof magic) != 0) {
      return std::nullopt;
    }
    const std::optional<std::uint32_t> count = word(8);
    const std::optional<std::uint32_t> size = word(12);
    // The stored size must be the real one, so a file cut short or added to is refused. Once a
    // count is returned, every word of the entry list lies inside, and callers dereference those
    // reads untested.
    if (!count || !size || *size != file_.size() ||
        !holds(headerSize, std::size_t{*count} * entrySize)) {
      return std::nullopt;
    }
    return count;
  }

 private:
  std::span<const std::uint8_t> file_;
};

bool readCharacters(const Reader& file, std::uint32_t offset, CharacterCollation& characters) {
  const std::size_t at = offset;
  const std::optional<std::uint32_t> blockSize = file.word(at);
  const std::optional<std::uint32_t> runCount = file.word(at + 4);
  const std::optional<std::uint32_t> weightCount = file.word(at + 8);
  // After this test the runs and weights lie inside the file, so the reads below need no check of
  // their own and the reserve is bounded by what the file holds.
  if (!blockSize || !runCount || !weightCount || *blockSize > 0x110000 ||
      !file.holds(at + 12, std::size_t{*runCount} * 8 + std::size_t{*weightCount} * 2)) {
    return false;
  }
  const std::size_t weights = at + 12 + std::size_t{*runCount} * 8;
  characters.utf8 = true;
  characters.blockSize = *blockSize;
  characters.exceptions.clear();
  characters.exceptions.reserve(*weightCount);
  std::uint32_t next = 0;  // the lowest code point the next run may start at
  for (std::uint32_t r = 0; r < *runCount; ++r) {
    const std::uint32_t first = *file.word(at + 12 + std::size_t{r} * 8);
    const std::uint32_t count = *file.word(at + 16 + std::size_t{r} * 8);
    // A run may start right where the one before ended, but not below it. The last test keeps the
    // runs from taking more weights than the block has.
    if (first < next || count == 0 || count > 0x110000 - first ||
        count > *weightCount - characters.exceptions.size()) {
      return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      // The weights of all runs lie in one array, so the number of characters read so far is the
      // index of the next weight.
      const std::uint8_t* w = file.at(weights + 2 * characters.exceptions.size());
      characters.exceptions.push_back({first + i, std::uint32_t{w[0]} | std::uint32_t{w[1]} << 8});
    }
    next = first + count;
  }
  // Weights left over that no run claims also make the block bad.
  return characters.exceptions.size() == *weightCount;
}

// The character weights as the file stores them: runs of consecutive code
// points, each weight in 16 bits; empty when a weight does not fit.
std::vector<std::uint8_t> characterBlock(const CharacterCollation& characters) {
  std::vector<std::uint8_t> runs;
  std::vector<std::uint8_t> weights;
  std::uint32_t runCount = 0;
  std::size_t runStart = 0;  // where the count of the open run is
  std::uint32_t runFirst = 0;
  std::uint32_t next = 0;
  for (const CodePointWeight& w : characters.exceptions) {
    if (w.weight > 0xFFFF) return {};
    // Code points 0x41, 0x42, 0x50 make two runs, 0x41 with count 2 and 0x50 with count 1. The
    // test of `runCount` opens a run for a first code point of 0, which equals the initial `next`.
    if (runCount == 0 || w.codePoint != next) {
      runFirst = w.codePoint;
      putWord(runs, runFirst);
      runStart = runs.size();
      putWord(runs, 0);
      ++runCount;
    }
    // Set again at each character, so the count is right wherever the run ends.
    setWord(runs, runStart, w.codePoint - runFirst + 1);
    weights.push_back(static_cast<std::uint8_t>(w.weight));
    weights.push_back(static_cast<std::uint8_t>(w.weight >> 8));
    next = w.codePoint + 1;
  }
  std::vector<std::uint8_t> block;
  putWord(block, characters.blockSize);
  putWord(block, runCount);
  putWord(block, static_cast<std::uint32_t>(characters.exceptions.size()));
  block.insert(block.end(), runs.begin(), runs.end());
  block.insert(block.end(), weights.begin(), weights.end());
  while (block.size() % 4 != 0) block.push_back(0);
  // Three weights take 6 bytes and get 2 zeros. The header, entries and tables are multiples of 4
  // too, so every offset is one; the reader skips the padding.
  return block;
}

}  // namespace

std::vector<std::uint8_t> makeCollationData(const std::vector<CollationDataEntry>& entries) {
  std::vector<std::uint8_t> out(magic, magic + sizeof magic);
  putWord(out, static_cast<std::uint32_t>(entries.size()));
  putWord(out, 0);  // the size, once known
  const std::size_t firstEntry = out.size();
  out.resize(firstEntry + entries.size() * entrySize);
  // From content to offset, so that entries with equal tables or equal weights share one copy.
  std::map<std::array<std::uint8_t, 256>, std::uint32_t> tables;
  std::map<std::vector<std::uint8_t>, std::uint32_t> characterBlocks;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const SystemCollation& collation = entries[e].collation;
    // The size of `out` is the offset a new table is about to get; for a table already stored,
    // try_emplace keeps the earlier offset.
    auto [table, newTable] =
        tables.try_emplace(collation.table, static_cast<std::uint32_t>(out.size()));
    if (newTable) out.insert(out.end(), collation.table.begin(), collation.table.end());
    // Zero stands for no character weights; the header lies there, so no block can.
    std::uint32_t charactersOffset = 0;
    if (collation.characters.utf8) {
      std::vector<std::uint8_t> bytes = characterBlock(collation.characters);
      // A good block has at least its three counts, so empty means a weight that does not fit, and
      // the whole file is given up.
      if (bytes.empty()) return {};
      auto [block, newBlock] =
          characterBlocks.try_emplace(bytes, static_cast<std::uint32_t>(out.size()));
      if (newBlock) out.insert(out.end(), bytes.begin(), bytes.end());
      charactersOffset = block->second;
    }
    const std::size_t at = firstEntry + e * entrySize;
    setWord(out, at, entries[e].country);
    setWord(out, at + 4, entries[e].codePage);
    setWord(out, at + 8, table->second);
    setWord(out, at + 12, charactersOffset);
  }
  setWord(out, 12, static_cast<std::uint32_t>(out.size()));
  return out;
}

// The first entry with both numbers decides, even if its data turns out bad. `collation` is
// changed only on success, since the result is built in `found`.
bool findCollation(std::span<const std::uint8_t> bytes, std::uint32_t country,
                   std::uint32_t codePage, SystemCollation& collation) {
  const Reader file(bytes);
  const std::optional<std::uint32_t> count = file.entryCount();
  if (!count) return false;
  for (std::uint32_t e = 0; e < *count; ++e) {
    const std::size_t at = headerSize + std::size_t{e} * entrySize;
    if (*file.word(at) != country || *file.word(at + 4) != codePage) continue;
    const std::uint32_t tableOffset = *file.word(at + 8);
    const std::uint32_t charactersOffset = *file.word(at + 12);
    if (!file.holds(tableOffset, 256)) return false;
    SystemCollation found;
    std::memcpy(found.table.data(), file.at(tableOffset), 256);
    if (charactersOffset != 0 && !readCharacters(file, charactersOffset, found.characters)) {
      return false;
    }
    collation = std::move(found);
    return true;
  }
  return false;
}

// Pairs come in file order, repeats included. A refused file gives an empty list, just as one
// without entries does. The entries' offsets are not looked at, so findCollation can still fail
// for a pair listed here.
std::vector<std::pair<std::uint32_t, std::uint32_t>> collationDataPairs(
    std::span<const std::uint8_t> bytes) {
  const Reader file(bytes);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  const std::optional<std::uint32_t> count = file.entryCount();
  if (!count) return pairs;
  for (std::uint32_t e = 0; e < *count; ++e) {
    const std::size_t at = headerSize + std::size_t{e} * entrySize;
    pairs.emplace_back(*file.word(at), *file.word(at + 4));
  }
  return pairs;
}

}  // namespace mirvo::platform
