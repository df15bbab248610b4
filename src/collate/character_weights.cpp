// Laying out the character weights of a UTF-8 code page for lookup.
#include "collate/character_weights.h"

namespace mirvo {

CharacterWeights::CharacterWeights(const CharacterCollation& collation)
    : shift_(collation.blockSize), malformed_(0x110000 + collation.blockSize) {
  auto pageFor = [this](std::uint32_t codePoint) -> std::uint16_t& {
    std::uint16_t& page = pageOf_[codePoint >> 8];
    if (page == 0) {
      const std::uint32_t first = codePoint & ~0xFFu;
      for (std::uint32_t c = first; c < first + 256; ++c)
        pages_.push_back(c < 'A' ? c : c + shift_);
      page = static_cast<std::uint16_t>(pages_.size() / 256);
    }
    return page;
  };
  // The first page always stands, so that only it knows about 'A'.
  pageFor(0);
  for (const CodePointWeight& exception : collation.exceptions) {
    if (exception.codePoint >= pageCount * 256) continue;
    const std::uint16_t page = pageFor(exception.codePoint);
    pages_[(page - 1u) * 256u + (exception.codePoint & 0xFFu)] = exception.weight;
  }
  for (std::uint32_t c = 0; c < 128; ++c) ascii_[c] = weightOf(c);
}

}  // namespace mirvo
