// How the order reads keys: the byte path a word of eight bytes at a
// time, the weighted path through a cursor over a line's weights.
#pragma once

#include <cstdint>
#include <cstring>

#include "collate/character_weights.h"

namespace mirvo {

namespace order_detail {

// The key bytes that the byte path looks at are counted only where
// MIRVO_COUNT_STEPS is defined, as the weighing's steps are: one for a
// byte's symbol, and one for each word of up to eight bytes that a
// comparison, a key word or a walk over a shared stretch reads.
#ifdef MIRVO_COUNT_STEPS
inline std::uint64_t keyLooks = 0;
inline void countLooks(std::uint32_t n) { keyLooks += n; }
#else
inline void countLooks(std::uint32_t) {}
#endif

inline std::uint64_t word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Plain byte comparison of n bytes, eight at a time: keys are short and
// share long prefixes, where a call into the library's memcmp costs more
// than the comparison itself. A differing word is decided at once, by its
// big-endian value.
inline int compareBytes(const std::uint8_t* x, const std::uint8_t* y, std::uint32_t n) {
  std::uint32_t i = 0;
  while (i + 8 <= n) {
    const std::uint64_t wx = word(x + i);
    const std::uint64_t wy = word(y + i);
    if (wx != wy) {
      countLooks(i / 8 + 1);
      return __builtin_bswap64(wx) < __builtin_bswap64(wy) ? -1 : 1;
    }
    i += 8;
  }
  countLooks(i / 8 + 1);
  for (; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

// Length of the run of equal bytes at the start of x and y, at most n. Equal
// bytes have equal weights, so a weighted comparison may skip them unseen.
inline std::uint32_t equalPrefix(const std::uint8_t* x, const std::uint8_t* y, std::uint32_t n) {
  std::uint32_t i = 0;
  while (i + 8 <= n) {
    const std::uint64_t diff = word(x + i) ^ word(y + i);
    if (diff != 0) {
      countLooks(i / 8 + 1);
      return i + static_cast<std::uint32_t>(__builtin_ctzll(diff) / 8);
    }
    i += 8;
  }
  countLooks(i / 8 + 1);
  while (i < n && x[i] == y[i]) ++i;
  return i;
}

// The weight of the unit at `position` (before `end`) where it is an ASCII
// or two-byte character that weighs alone (0: it adds nothing), and its
// length; otherwise `notAlone`.
inline std::uint32_t aloneAt(const CharacterWeights& weights, const std::uint8_t* text,
                             std::uint32_t position, std::uint32_t end, std::uint32_t& length) {
  const std::uint8_t b = text[position];
  length = 1;
  if (b < 0x80) return weights.asciiAlone(b);
  if (b < 0xC2 || b >= 0xE0 || end - position < 2 || (text[position + 1] & 0xC0) != 0x80)
    return CharacterWeights::notAlone;
  length = 2;
  return weights.pairAlone(b, text[position + 1]);
}

// Reads the weights of a line's stretch one at a time, from a unit
// boundary on, or from inside a step whose weights are partly taken.
struct WeightCursor {
  const std::uint8_t* text;             // the line
  std::uint32_t position;               // where the next step starts
  std::uint32_t end;                    // of the stretch
  const std::uint32_t* more = nullptr;  // weights left of the last step
  std::uint32_t moreCount = 0;
  std::uint32_t start = 0;  // where the last step started
  std::uint32_t taken = 0;  // of its weights

  // The next weight, or 0 at the end of the stretch.
  std::uint32_t next(const CharacterWeights& weights) {
    if (moreCount != 0) {
      --moreCount;
      ++taken;
      return *more++;
    }
    while (position < end) {
      const CharacterWeights::Step step = weights.stepAt(text + position, end - position);
      start = position;
      position += step.length;
      if (step.weight != 0) {
        more = step.more;
        moreCount = step.moreCount;
        taken = 1;
        return step.weight;
      }
    }
    return 0;
  }

  // The same, with the ASCII and two-byte characters that weigh alone
  // taken without a step.
  std::uint32_t nextQuick(const CharacterWeights& weights) {
    if (moreCount != 0) return next(weights);
    std::uint32_t p = position;
    while (p < end) {
      std::uint32_t length;
      const std::uint32_t alone = aloneAt(weights, text, p, end, length);
      if (alone == CharacterWeights::notAlone) break;
      p += length;
      if (alone != 0) {
        position = p;
        return alone;
      }
    }
    position = p;
    return next(weights);
  }
};

}  // namespace order_detail

}  // namespace mirvo
