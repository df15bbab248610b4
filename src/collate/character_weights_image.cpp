// The character weights' look-up as bytes: the arrays one after the other,
// each on a boundary of 64 bytes, after a header of their lengths. The
// program makes the image of the root order at build time and holds it
// (built_in_collation.S); it is used as it stands, never checked, so an
// image comes from nowhere else.
#include "collate/character_weights.h"
#include "collate/image_layout.h"

// The root order's image as the build made it; null in a program linked
// without it (the tests and tools, which build their look-ups).
extern "C" const unsigned char mirvoBuiltInRootWeights[] __attribute__((weak));
extern "C" const unsigned char mirvoBuiltInRootWeightsEnd[] __attribute__((weak));

namespace mirvo {

namespace {

using image_layout::append;
using image_layout::ImageReader;
using image_layout::pad;

constexpr char imageMagic[image_layout::magicSize] = {'M', 'I', 'R', 'V', 'O', 'W', 'I', '2'};
// The magic, then the scalars and the seven arrays' element counts.
constexpr std::size_t countWords = 3 + 7;
static_assert(image_layout::magicSize + 8 * countWords <= image_layout::headerBytes);

}  // namespace

// Every member of the look-up is in the image (but for the weights of
// matches across combining marks, which start empty as the text meets
// them, and the pages of a tailored look-up, tailored_weights.cpp): a
// member added to it must join image() and fromImage() before this size is
// brought up to date.
static_assert(sizeof(CharacterWeights) == 928);

std::vector<std::uint8_t> CharacterWeights::image() const {
  const std::uint64_t words[countWords] = {
      weightLimit_,       longestContraction_,  hasContractions_ ? 1u : 0u,
      pages_.size(),      stored_.size(),       specials_.size(),
      pool_.size(),       contractions_.size(), contractionCodePoints_.size(),
      nonStarters_.size()};
  std::vector<std::uint8_t> out =
      image_layout::header(imageMagic, words, image_layout::headerBytes);
  append(out, pages_.data(), pages_.size());
  append(out, stored_.data(), stored_.size());
  append(out, specials_.data(), specials_.size());
  append(out, pool_.data(), pool_.size());
  append(out, contractions_.data(), contractions_.size());
  append(out, contractionCodePoints_.data(), contractionCodePoints_.size());
  append(out, nonStarters_.data(), nonStarters_.size());
  return out;
}

CharacterWeights CharacterWeights::fromImage(std::span<const std::uint8_t> image) {
  CharacterWeights weights;
  ImageReader in(image, image_layout::headerBytes);
  if (!in.hasMagic(imageMagic)) return weights;
  weights.weightLimit_ = static_cast<std::uint32_t>(in.word(0));
  weights.longestContraction_ = static_cast<std::uint32_t>(in.word(1));
  weights.hasContractions_ = in.word(2) != 0;
  weights.pages_ = in.next<std::uint32_t>(in.word(3));
  weights.stored_ = in.next<std::uint32_t>(in.word(4));
  weights.specials_ = in.next<Special>(in.word(5));
  weights.pool_ = in.next<std::uint32_t>(in.word(6));
  weights.contractions_ = in.next<PrimaryWeights::Contraction>(in.word(7));
  weights.contractionCodePoints_ = in.next<std::uint32_t>(in.word(8));
  weights.nonStarters_ = in.next<PrimaryWeights::NonStarter>(in.word(9));
  for (std::uint32_t c = 0; c < 128; ++c) weights.ascii_[c] = weights.entryOf(c);
  return weights;
}

std::span<const std::uint8_t> CharacterWeights::builtInRootImage() {
  if (mirvoBuiltInRootWeights == nullptr || mirvoBuiltInRootWeightsEnd == nullptr) return {};
  return {mirvoBuiltInRootWeights,
          static_cast<std::size_t>(mirvoBuiltInRootWeightsEnd - mirvoBuiltInRootWeights)};
}

}  // namespace mirvo
