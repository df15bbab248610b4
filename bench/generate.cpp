// Seeded inputs for the benchmarks.
//
//   mirvo_bench_generate KIND SIZE SEED > file
//
// writes whole lines until at least SIZE bytes are out (SIZE takes K, M or G
// for KiB, MiB, GiB). The same KIND, SIZE and SEED always give the same bytes.
//
// Kinds:
//   words     words-like ASCII text, lines of 60 to 110 bytes plus LF (about
//             86 bytes a line); the first words of a line are drawn from a
//             very skewed distribution, so many lines share long prefixes
//   crlf      words, with CR LF line ends
//   keys      100-byte records: a 9-digit record number in columns 1-9, an
//             8-byte key in columns 10-17, 82 bytes of payload, LF; no blank
//             anywhere, so the whole line is one field for sort(1). About one
//             record in eight reuses one of 4096 popular keys, so equal keys
//             are common and a stable sort shows in the record numbers
//   dups      words lines drawn from a pool of 1000, so every line occurs
//             many times
//   sorted    words lines in ascending byte order
//   reversed  words lines in descending byte order
//   latin1    words-like text with accented letters, in ISO-8859-1
//   cp850     the same text as latin1, in code page 850
//   utf8      the same text as latin1, in UTF-8
//   paths     a listing of file paths in directory trees under a few roots
//             (about 110 bytes a line), shuffled: lines share long prefixes
//             of directories, as in the output of find(1) fed to a sort
//
// No kind ever writes a NUL, a Ctrl-Z or a byte below 0x20 other than the
// line ends, so every kind reads the same with or without binary mode.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "mirvo_bench_generate: %s\n", message.c_str());
  std::exit(2);
}

// xoshiro256** seeded through splitmix64: fast, and the same on every
// platform, unlike the distributions of <random>.
class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (auto& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // A number in [0, n), by multiply and shift (the bias is far below
  // anything a benchmark input could show).
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * n) >> 32);
  }

  // A number in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  bool chance(std::uint32_t inN) { return below(inN) == 0; }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<std::uint64_t, 4> state_{};
};

// Buffered standard output that fails loudly.
class Output {
 public:
  Output() { buffer_.reserve(capacity); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  void put(std::string_view text) {
    if (buffer_.size() + text.size() > capacity) flush();
    buffer_.append(text);
    written_ += text.size();
  }

  void flush() {
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
      const ssize_t n = ::write(1, data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(std::string("cannot write: ") + std::strerror(errno));
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  std::uint64_t written() const { return written_; }

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 20;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

// ---- Words ------------------------------------------------------------------

struct Alphabet {
  std::vector<std::string> stems;
  std::vector<std::string> onsets;
  std::vector<std::string> vowels;
  std::vector<std::string> codas;
  std::vector<std::string> suffixes;
};

Alphabet asciiAlphabet() {
  return {
      {"inter", "trans", "pre",  "con", "pro", "over", "under",  "micro", "multi",
       "super", "anti",  "re",   "un",  "de",  "dis",  "sub",    "semi",  "auto",
       "tele",  "hyper", "post", "non", "out", "co",   "counter"},
      {"b", "c", "d", "f", "g",  "h",  "j",  "k",  "l",  "m",  "n",  "p",  "r", "s",
       "t", "v", "w", "z", "ch", "sh", "th", "st", "tr", "pl", "br", "cr", "gr"},
      {"a", "e", "i", "o", "u", "a", "e", "i", "o", "ai", "ea", "ou", "io", "y"},
      {"", "", "", "n", "r", "s", "t", "l", "nd", "st", "ng", "ck", "m"},
      {"", "", "", "", "ing", "ed", "er", "ly", "tion", "ness", "ment", "able", "s", "es"},
  };
}

// The ISO-8859-1 letters are written as separate literals so that no hex
// escape runs into the letter after it.
Alphabet latin1Alphabet() {
  return {
      {"\xFC"
       "ber",
       "vor", "unter", "ein", "aus", "ge", "be", "ver", "zer",
       "\xE9"
       "co",
       "pr\xE9",
       "tr\xE8"
       "s",
       "sur", "contre",
       "m\xE9"
       "ta",
       "hyper", "mit", "nach"},
      {"b", "c", "d", "f",  "g",   "h",  "k",  "l",  "m",  "n",  "p",    "r",    "s",  "t",
       "v", "w", "z", "ch", "sch", "st", "tr", "pl", "br", "gr", "\xE7", "\xF1", "kn", "pf"},
      {"a",    "e",    "i",    "o",    "u",    "a",    "e",     "\xE4",
       "\xF6", "\xFC", "\xE9", "\xE8", "\xEA", "\xE0", "\xE2",  "\xF4",
       "\xEE", "\xE5", "\xF8", "\xE6", "au",   "ei",   "\xE4u", "ie"},
      {"", "", "", "n", "r", "s", "t", "l", "nd", "st", "\xDF", "ck", "m", "tz", "ng"},
      {"", "", "", "", "en", "er", "ung", "heit", "lich", "e", "\xE9", "s", "keit", "isch"},
  };
}

// Upper case of a letter in ASCII or in the ISO-8859-1 letter rows.
char upper(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
  return c;
}

class WordSource {
 public:
  WordSource(const Alphabet& alphabet, Random& random, std::size_t count) {
    vocabulary_.reserve(count);
    while (vocabulary_.size() < count) {
      std::string word;
      if (random.chance(3)) word += pick(alphabet.stems, random);
      const std::uint32_t syllables = 1 + random.below(3);
      for (std::uint32_t i = 0; i < syllables; ++i) {
        if (i > 0 || word.empty() || random.chance(2)) word += pick(alphabet.onsets, random);
        word += pick(alphabet.vowels, random);
        word += pick(alphabet.codas, random);
      }
      word += pick(alphabet.suffixes, random);
      vocabulary_.push_back(std::move(word));
    }
  }

  // One word, from skewed choices (u^2).
  const std::string& word(Random& random) const {
    const double u = random.unit();
    return vocabulary_[static_cast<std::size_t>(u * u * static_cast<double>(vocabulary_.size()))];
  }

  // One line of 60 to 110 bytes without its line end. The word at position
  // k comes from ever less skewed choices: u^4 for the first, u^3 for the
  // second, u^2 after that.
  void line(Random& random, std::string& text) const {
    const std::size_t target = 60 + random.below(51);
    text.clear();
    for (int position = 0; text.size() < target; ++position) {
      if (!text.empty()) text += ' ';
      if (position > 1 && random.chance(40)) {
        text += std::to_string(random.below(3000));
        continue;
      }
      double u = random.unit();
      double skew = u * u;
      if (position == 0) skew *= u * u;
      if (position == 1) skew *= u;
      const auto index = static_cast<std::size_t>(skew * static_cast<double>(vocabulary_.size()));
      const std::size_t start = text.size();
      text += vocabulary_[index];
      if (random.chance(8)) text[start] = upper(text[start]);
      if (position > 2 && random.chance(12)) text += random.chance(2) ? "," : ".";
    }
    text.resize(target);
    if (text.back() == ' ') text.pop_back();
  }

 private:
  static const std::string& pick(const std::vector<std::string>& from, Random& random) {
    return from[random.below(static_cast<std::uint32_t>(from.size()))];
  }

  std::vector<std::string> vocabulary_;
};

// ---- Paths ------------------------------------------------------------------

class PathTree {
 public:
  PathTree(Random& random, std::uint64_t size)
      : random_(random), words_(asciiAlphabet(), random, 20000), size_(size) {}

  // The paths, in the order of a depth-first walk, until at least `size`
  // bytes with line ends.
  std::vector<std::string> walk() {
    static const std::array<const char*, 6> roots{
        "/usr/share/doc",     "/usr/lib/x86_64-linux-gnu", "/home/anna/projects",
        "/var/lib/dpkg/info", "/srv/www/htdocs",           "/opt/build/src"};
    std::string path;
    while (bytes_ < size_) {
      path = roots[random_.below(static_cast<std::uint32_t>(roots.size()))];
      addName(path);
      directory(path, 0);
    }
    return std::move(lines_);
  }

 private:
  void addName(std::string& path) {
    path += '/';
    path += words_.word(random_);
    if (random_.chance(4)) path += '-' + std::to_string(random_.below(100));
  }

  void directory(std::string& path, int depth) {
    static const std::array<const char*, 10> extensions{".c",  ".h",  ".txt", ".html", ".png",
                                                        ".so", ".py", ".md",  ".gz",   ""};
    const std::size_t keep = path.size();
    const std::uint32_t files = 1 + random_.below(depth < 2 ? 4 : 24);
    for (std::uint32_t i = 0; i < files && bytes_ < size_; ++i) {
      addName(path);
      path += extensions[random_.below(static_cast<std::uint32_t>(extensions.size()))];
      bytes_ += path.size() + 1;
      lines_.push_back(path);
      path.resize(keep);
    }
    const std::uint32_t directories = depth >= 7 ? 0 : random_.below(depth < 2 ? 8 : 4);
    for (std::uint32_t i = 0; i < directories && bytes_ < size_; ++i) {
      addName(path);
      directory(path, depth + 1);
      path.resize(keep);
    }
  }

  Random& random_;
  WordSource words_;
  std::uint64_t size_;
  std::uint64_t bytes_ = 0;
  std::vector<std::string> lines_;
};

void writePaths(std::uint64_t size, Random& random) {
  std::vector<std::string> lines = PathTree(random, size).walk();
  for (std::size_t i = lines.size(); i > 1; --i) {
    std::swap(lines[i - 1], lines[random.below(static_cast<std::uint32_t>(i))]);
  }
  Output out;
  for (const std::string& line : lines) {
    out.put(line);
    out.put("\n");
  }
}

// Turns an ISO-8859-1 line into another character set, in place.
using Recode = void (*)(std::string& text);

void writeWords(const Alphabet& alphabet, std::uint64_t size, Random& random,
                std::string_view lineEnd, Recode recode) {
  const WordSource words(alphabet, random, 20000);
  Output out;
  std::string text;
  while (out.written() < size) {
    words.line(random, text);
    if (recode != nullptr) recode(text);
    text += lineEnd;
    out.put(text);
  }
}

void writeDuplicates(std::uint64_t size, Random& random) {
  const WordSource words(asciiAlphabet(), random, 20000);
  std::vector<std::string> pool(1000);
  for (auto& text : pool) {
    words.line(random, text);
    text += '\n';
  }
  Output out;
  while (out.written() < size) out.put(pool[random.below(static_cast<std::uint32_t>(pool.size()))]);
}

void writeOrdered(std::uint64_t size, Random& random, bool descending) {
  const WordSource words(asciiAlphabet(), random, 20000);
  std::string all;
  all.reserve(size + 256);
  std::vector<std::string_view> lines;
  std::vector<std::size_t> starts;
  std::string text;
  while (all.size() < size) {
    words.line(random, text);
    text += '\n';
    starts.push_back(all.size());
    all += text;
  }
  starts.push_back(all.size());
  lines.reserve(starts.size() - 1);
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    lines.emplace_back(all.data() + starts[i], starts[i + 1] - starts[i] - 1);
  }
  // string_view compares as unsigned bytes, which is the C locale's order.
  std::sort(lines.begin(), lines.end());
  if (descending) std::reverse(lines.begin(), lines.end());
  Output out;
  for (const std::string_view line : lines) {
    out.put(line);
    out.put("\n");
  }
}

void writeKeys(std::uint64_t size, Random& random) {
  constexpr std::string_view keyChars =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::size_t keyLength = 8;
  constexpr std::size_t payloadLength = 82;
  auto randomKey = [&](char* to) {
    for (std::size_t i = 0; i < keyLength; ++i) {
      to[i] = keyChars[random.below(static_cast<std::uint32_t>(keyChars.size()))];
    }
  };
  std::vector<std::array<char, keyLength>> popular(4096);
  for (auto& key : popular) randomKey(key.data());

  Output out;
  std::array<char, 9 + keyLength + payloadLength + 1> record{};
  for (std::uint64_t number = 0; out.written() < size; ++number) {
    std::uint64_t n = number % 1000000000ull;
    for (int i = 8; i >= 0; --i) {
      record[static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    char* key = record.data() + 9;
    if (random.chance(8)) {
      const auto& chosen = popular[random.below(static_cast<std::uint32_t>(popular.size()))];
      std::memcpy(key, chosen.data(), keyLength);
    } else {
      randomKey(key);
    }
    // Payload: printable ASCII from '!' to '~', never a blank.
    char* payload = key + keyLength;
    for (std::size_t i = 0; i < payloadLength; i += 8) {
      std::uint64_t bits = random.next();
      for (std::size_t j = i; j < std::min(i + 8, payloadLength); ++j) {
        payload[j] = static_cast<char>('!' + (bits & 0xFF) % 94);
        bits >>= 8;
      }
    }
    record.back() = '\n';
    out.put(std::string_view(record.data(), record.size()));
  }
}

// ISO-8859-1 to code page 850, for the letters and signs the latin1 kind
// uses; every other byte stays as it is.
std::array<char, 256> latin1ToCp850() {
  std::array<char, 256> table{};
  for (std::size_t b = 0; b < 256; ++b) table[b] = static_cast<char>(b);
  constexpr std::array<std::array<unsigned char, 2>, 28> pairs{{
      {0xC4, 0x8E}, {0xD6, 0x99}, {0xDC, 0x9A}, {0xE4, 0x84}, {0xF6, 0x94}, {0xFC, 0x81},
      {0xDF, 0xE1}, {0xE9, 0x82}, {0xC9, 0x90}, {0xE8, 0x8A}, {0xC8, 0xD4}, {0xEA, 0x88},
      {0xCA, 0xD2}, {0xE0, 0x85}, {0xC0, 0xB7}, {0xE2, 0x83}, {0xC2, 0xB6}, {0xF4, 0x93},
      {0xD4, 0xE2}, {0xEE, 0x8C}, {0xCE, 0xD7}, {0xE5, 0x86}, {0xC5, 0x8F}, {0xF8, 0x9B},
      {0xD8, 0x9D}, {0xE6, 0x91}, {0xC6, 0x92}, {0xE7, 0x87},
  }};
  for (const auto& [from, to] : pairs) table[from] = static_cast<char>(to);
  table[0xC7] = static_cast<char>(0x80);
  table[0xF1] = static_cast<char>(0xA4);
  table[0xD1] = static_cast<char>(0xA5);
  return table;
}

void recodeCp850(std::string& text) {
  static const std::array<char, 256> table = latin1ToCp850();
  for (char& c : text) c = table[static_cast<unsigned char>(c)];
}

// ISO-8859-1 bytes are the code points U+0000 to U+00FF.
void recodeUtf8(std::string& text) {
  std::string utf8;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      utf8.push_back(c);
    } else {
      utf8.push_back(static_cast<char>(0xC0 | (b >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  text.swap(utf8);
}

std::uint64_t parseSize(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (end == text || errno != 0 || text[0] == '-') fail(std::string("bad SIZE: ") + text);
  std::string suffix(end);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c); });
  if (suffix == "" || suffix == "B") return number;
  if (suffix == "K" || suffix == "KIB") return number << 10;
  if (suffix == "M" || suffix == "MIB") return number << 20;
  if (suffix == "G" || suffix == "GIB") return number << 30;
  fail(std::string("bad SIZE suffix (use K, M or G): ") + text);
}

std::uint64_t parseSeed(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 0);
  if (end == text || *end != 0 || errno != 0 || text[0] == '-') {
    fail(std::string("bad SEED: ") + text);
  }
  return number;
}

void usage() {
  std::fputs(
      "usage: mirvo_bench_generate KIND SIZE SEED > file\n"
      "  KIND: words crlf keys dups sorted reversed latin1 cp850 utf8 paths\n"
      "  SIZE: bytes, or with K, M, G for KiB, MiB, GiB (whole lines, at least SIZE)\n"
      "  SEED: any unsigned number; the same arguments give the same bytes\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    usage();
    return 2;
  }
  const std::string kind = argv[1];
  const std::uint64_t size = parseSize(argv[2]);
  const std::uint64_t seed = parseSeed(argv[3]);
  if (isatty(1)) fail("standard output is a terminal; redirect it to a file");
  // Each kind starts from its own stream, so that words and crlf of one seed
  // hold the same text.
  Random random(seed);
  if (kind == "words") {
    writeWords(asciiAlphabet(), size, random, "\n", nullptr);
  } else if (kind == "crlf") {
    writeWords(asciiAlphabet(), size, random, "\r\n", nullptr);
  } else if (kind == "keys") {
    writeKeys(size, random);
  } else if (kind == "dups") {
    writeDuplicates(size, random);
  } else if (kind == "sorted") {
    writeOrdered(size, random, false);
  } else if (kind == "reversed") {
    writeOrdered(size, random, true);
  } else if (kind == "latin1") {
    writeWords(latin1Alphabet(), size, random, "\n", nullptr);
  } else if (kind == "cp850") {
    writeWords(latin1Alphabet(), size, random, "\n", recodeCp850);
  } else if (kind == "utf8") {
    writeWords(latin1Alphabet(), size, random, "\n", recodeUtf8);
  } else if (kind == "paths") {
    writePaths(size, random);
  } else {
    usage();
    fail("unknown KIND: " + kind);
  }
  return 0;
}
