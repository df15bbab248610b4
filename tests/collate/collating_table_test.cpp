// The built-in collating table against an oracle of its own: the table's
// rule, applied to code page 437 through Unicode's decompositions, not a
// second copy of its bytes. Every byte weighs as itself, a to z as A to Z,
// an accented Latin letter as its base letter in upper case, a letter that
// expands (ß, æ) as its first letter, and the currency and punctuation
// signs as their ASCII kin.
#include "collate/collating_table.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "shared/cp437.h"

namespace mirvo {
namespace {

std::uint8_t expectedWeight(int byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 'a' + 'A');
  if (byte < 0x80) return static_cast<std::uint8_t>(byte);
  const UChar32 c = cp437UpperHalf[static_cast<std::size_t>(byte - 0x80)];
  switch (c) {
    case U'ß':
      return 'S';
    case U'æ':
    case U'Æ':
      return 'A';
    case U'¢':
    case U'£':
    case U'¥':
    case U'₧':
    case U'ƒ':
      return '$';
    case U'¡':
      return '!';
    case U'«':
    case U'»':
      return '"';
    case U'¿':
      return '?';
    default:
      break;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  EXPECT_TRUE(U_SUCCESS(status));
  const icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString(c), status);
  const UChar32 base = decomposed.char32At(0);
  if (U_SUCCESS(status) && decomposed.length() > 1 && base < 0x80 &&
      ((base >= 'A' && base <= 'Z') || (base >= 'a' && base <= 'z'))) {
    return static_cast<std::uint8_t>(base >= 'a' ? base - 'a' + 'A' : base);
  }
  return static_cast<std::uint8_t>(byte);
}

TEST(CollatingTable, BuiltInTableFollowsItsRuleForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(int{builtInTable[static_cast<std::size_t>(b)]}, int{expectedWeight(b)})
        << "byte " << b;
  }
}

}  // namespace
}  // namespace mirvo
