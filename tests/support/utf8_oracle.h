// A plain model of UTF-8 text under primary weights, for tests and fuzz
// targets to check the program's comparison against: slow and simple on
// purpose, and written without the program's decoder or look-up. Also a
// small hand-made set of weights with every kind of rule in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "nlsdata/system_collation.h"

namespace mirvo::test {

// The shortest encoding of a scalar value, to check a decoded sequence by.
inline std::string utf8Encode(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
  } else if (c < 0x10000) {
    s += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
          static_cast<char>(0x80 | (c & 0x3F))};
  } else {
    s += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
  }
  return s;
}

// The units of `s`: a sequence counts as one character when re-encoding its
// value gives its bytes back and the value is a scalar; every other byte is
// a unit of its own. A unit is its code point, or 0x110000 + the byte.
inline std::vector<std::uint32_t> utf8OracleUnits(std::string_view s) {
  std::vector<std::uint32_t> units;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<std::uint8_t>(s[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::uint32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
    bool ok = i + length <= s.size() && (lead < 0x80 || length > 1);
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto b = static_cast<std::uint8_t>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3Fu);
    }
    ok = ok && c < 0x110000 && (c < 0xD800 || c > 0xDFFF) && utf8Encode(c) == s.substr(i, length);
    units.push_back(ok ? c : 0x110000 + lead);
    i += ok ? length : 1;
  }
  return units;
}

// The weights of `s` under `primary`: at each character the longest
// contraction that starts there and holds no ill-formed unit, else the
// character's own weights (explicit, or else implicit); each ill-formed
// byte b weighs weightLimit + b. Where the two units after the match (or
// after the lone character) are combining marks, the run of marks that
// follows is searched: a mark that is not blocked (the last mark passed
// over has a lower trailing class than its leading one) and with which the
// match so far is a contraction joins it; the marks passed over before the
// last that joined weigh after the match.
inline std::vector<std::uint32_t> utf8OracleWeights(const PrimaryWeights& primary,
                                                    std::string_view s) {
  const std::vector<std::uint32_t> units = utf8OracleUnits(s);
  std::vector<std::uint32_t> weights;
  auto add = [&](std::uint32_t offset, std::uint32_t count) {
    weights.insert(weights.end(), primary.weights.begin() + offset,
                   primary.weights.begin() + offset + count);
  };
  auto textOf = [&](const PrimaryWeights::Contraction& c) {
    return std::vector<std::uint32_t>(
        primary.contractionCodePoints.begin() + c.codePointOffset,
        primary.contractionCodePoints.begin() + c.codePointOffset + c.codePointCount);
  };
  auto contraction = [&](const std::vector<std::uint32_t>& text) {
    for (const PrimaryWeights::Contraction& c : primary.contractions) {
      if (textOf(c) == text) return &c;
    }
    return static_cast<const PrimaryWeights::Contraction*>(nullptr);
  };
  auto extended = [&](const std::vector<std::uint32_t>& text) {
    for (const PrimaryWeights::Contraction& c : primary.contractions) {
      const std::vector<std::uint32_t> t = textOf(c);
      if (t.size() > text.size() && std::equal(text.begin(), text.end(), t.begin())) return true;
    }
    return false;
  };
  auto mark = [&](std::size_t k) {
    const PrimaryWeights::NonStarter* found = nullptr;
    for (const PrimaryWeights::NonStarter& n : primary.nonStarters) {
      if (k < units.size() && n.codePoint == units[k]) found = &n;
    }
    return found;
  };
  auto own = [&](std::uint32_t unit) {
    for (const PrimaryWeights::Explicit& e : primary.explicitWeights) {
      if (e.codePoint == unit) return add(e.offset, e.count);
    }
    for (const PrimaryWeights::Implicit& r : primary.implicitWeights) {
      if (unit >= r.first && unit <= r.last) return weights.push_back(r.weight + (unit - r.first));
    }
  };
  for (std::size_t i = 0; i < units.size();) {
    if (units[i] >= 0x110000) {
      weights.push_back(primary.weightLimit + (units[i] - 0x110000));
      ++i;
      continue;
    }
    const PrimaryWeights::Contraction* best = nullptr;
    for (const PrimaryWeights::Contraction& c : primary.contractions) {
      if (c.codePointCount > units.size() - i) continue;
      if (best != nullptr && c.codePointCount <= best->codePointCount) continue;
      if (std::equal(primary.contractionCodePoints.begin() + c.codePointOffset,
                     primary.contractionCodePoints.begin() + c.codePointOffset + c.codePointCount,
                     units.begin() + static_cast<std::ptrdiff_t>(i))) {
        best = &c;
      }
    }
    std::vector<std::uint32_t> matched =
        best != nullptr ? textOf(*best) : std::vector<std::uint32_t>{units[i]};
    std::size_t next = i + matched.size();  // after the last unit that joined
    std::vector<std::size_t> over;          // the marks passed over
    std::size_t passed = 0;                 // of them, before the last that joined
    if (mark(next) != nullptr && mark(next + 1) != nullptr) {
      over.push_back(next);
      for (std::size_t k = next + 1; mark(k) != nullptr; ++k) {
        std::vector<std::uint32_t> longer = matched;
        longer.push_back(units[k]);
        const PrimaryWeights::Contraction* c = contraction(longer);
        if (c == nullptr || mark(over.back())->trail >= mark(k)->lead) {
          over.push_back(k);
          continue;
        }
        best = c;
        matched = longer;
        next = k + 1;
        passed = over.size();
        if (!extended(matched)) break;
      }
    }
    if (best != nullptr) {
      add(best->offset, best->count);
      for (std::size_t p = 0; p < passed; ++p) own(units[over[p]]);
      i = next;
      continue;
    }
    own(units[i]);
    ++i;
  }
  return weights;
}

// Hand-made primary weights, in the shape the collator's builder gives:
// explicit weights and contractions are added, `finish` puts them in order
// and covers the rest of the code points by the implicit order after
// every weight given.
class PrimaryWeightsBuilder {
 public:
  void set(std::uint32_t codePoint, std::initializer_list<std::uint32_t> weights) {
    primary_.explicitWeights.push_back({codePoint, pool(weights), size(weights)});
  }
  void contract(std::u32string_view codePoints, std::initializer_list<std::uint32_t> weights) {
    const auto at = static_cast<std::uint32_t>(primary_.contractionCodePoints.size());
    primary_.contractionCodePoints.insert(primary_.contractionCodePoints.end(), codePoints.begin(),
                                          codePoints.end());
    primary_.contractions.push_back(
        {at, static_cast<std::uint32_t>(codePoints.size()), pool(weights), size(weights)});
  }
  // A combining mark, with its leading and trailing combining class.
  void mark(std::uint32_t codePoint, std::uint8_t lead, std::uint8_t trail) {
    primary_.nonStarters.push_back({codePoint, lead, trail});
  }
  // `firstImplicit`: the weight of code point 0 in the implicit order.
  PrimaryWeights finish(std::uint32_t firstImplicit) {
    std::sort(primary_.nonStarters.begin(), primary_.nonStarters.end(),
              [](const auto& a, const auto& b) { return a.codePoint < b.codePoint; });
    std::sort(primary_.explicitWeights.begin(), primary_.explicitWeights.end(),
              [](const auto& a, const auto& b) { return a.codePoint < b.codePoint; });
    const std::vector<std::uint32_t>& points = primary_.contractionCodePoints;
    std::sort(primary_.contractions.begin(), primary_.contractions.end(),
              [&points](const auto& a, const auto& b) {
                return std::lexicographical_compare(
                    points.begin() + a.codePointOffset,
                    points.begin() + a.codePointOffset + a.codePointCount,
                    points.begin() + b.codePointOffset,
                    points.begin() + b.codePointOffset + b.codePointCount);
              });
    // The code points in [from, to), surrogates left out.
    std::uint32_t from = 0;
    auto cover = [&](std::uint32_t to) {
      auto add = [&](std::uint32_t first, std::uint32_t end) {
        if (first < end)
          primary_.implicitWeights.push_back({first, end - 1, firstImplicit + first});
      };
      add(from, std::min<std::uint32_t>(to, 0xD800));
      add(std::max<std::uint32_t>(from, 0xE000), to);
    };
    for (const PrimaryWeights::Explicit& e : primary_.explicitWeights) {
      cover(e.codePoint);
      from = e.codePoint + 1;
    }
    cover(0x110000);
    primary_.weightLimit = firstImplicit + 0x110000;
    return primary_;
  }

 private:
  static std::uint32_t size(std::initializer_list<std::uint32_t> weights) {
    return static_cast<std::uint32_t>(weights.size());
  }
  std::uint32_t pool(std::initializer_list<std::uint32_t> weights) {
    const auto at = static_cast<std::uint32_t>(primary_.weights.size());
    primary_.weights.insert(primary_.weights.end(), weights.begin(), weights.end());
    return at;
  }
  PrimaryWeights primary_;
};

// The weights of the UTF-8 model: case ignored, letters A to Z three apart
// from 100 on; é and É weigh as E, ä and Ä as A; ß expands to S S; U+0308
// (the combining diaeresis) and U+00AD (the soft hyphen) add nothing; the
// contractions aa (after Z), ch (after H), dz and dzs (after D), in the
// case forms that start with a capital or are all capitals, and a with a
// combining diaeresis (after aa), and with an acute after that (as a
// with a diaeresis, then E). The combining marks: the diaeresis and the
// acute (class 230), the dot below (220), both without weights, and the
// Thai vowel sign U (103), which weighs after U. Every other character
// keeps code-point order, after the letters.
inline PrimaryWeights utf8ModelWeights() {
  PrimaryWeightsBuilder b;
  auto letter = [](char c) { return 100 + 3 * static_cast<std::uint32_t>(c - 'A'); };
  for (char c = 'A'; c <= 'Z'; ++c) {
    b.set(static_cast<std::uint32_t>(c), {letter(c)});
    b.set(static_cast<std::uint32_t>(c) + 32, {letter(c)});
  }
  b.set(0xC9, {letter('E')});
  b.set(0xE9, {letter('E')});
  b.set(0xC4, {letter('A')});
  b.set(0xE4, {letter('A')});
  b.set(0xDF, {letter('S'), letter('S')});
  b.set(0x308, {});
  b.set(0x301, {});
  b.set(0x323, {});
  b.set(0xE38, {letter('U') + 1});
  b.mark(0x301, 230, 230);
  b.mark(0x308, 230, 230);
  b.mark(0x323, 220, 220);
  b.mark(0xE38, 103, 103);
  b.set(0xAD, {});
  for (std::u32string_view s : {U"aa", U"Aa", U"AA"}) b.contract(s, {letter('Z') + 1});
  for (std::u32string_view s : {U"ch", U"Ch", U"CH"}) b.contract(s, {letter('H') + 1});
  for (std::u32string_view s : {U"dz", U"Dz", U"DZ"}) b.contract(s, {letter('D') + 1});
  for (std::u32string_view s : {U"dzs", U"Dzs", U"DZS"}) b.contract(s, {letter('D') + 2});
  b.contract(U"a\u0308", {letter('Z') + 2});
  b.contract(U"A\u0308", {letter('Z') + 2});
  b.contract(U"a\u0308\u0301", {letter('Z') + 2, letter('E')});
  return b.finish(letter('Z') + 3);
}

inline CharacterCollation utf8ModelCollation() {
  CharacterCollation collation;
  collation.utf8 = true;
  collation.primary = utf8ModelWeights();
  return collation;
}

}  // namespace mirvo::test
