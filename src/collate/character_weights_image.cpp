// The character weights' look-up as bytes: the arrays one after the other,
// each on a boundary of 64 bytes, after a header of their lengths. The
// program makes the image of the root order at build time and holds it
// (built_in_collation.S); it is used as it stands, never checked, so an
// image comes from nowhere else.
#include <cstring>

#include "collate/character_weights.h"

// The root order's image as the build made it; null in a program linked
// without it (the tests and tools, which build their look-ups).
extern "C" const unsigned char mirvoBuiltInRootWeights[] __attribute__((weak));
extern "C" const unsigned char mirvoBuiltInRootWeightsEnd[] __attribute__((weak));

namespace mirvo {

namespace {

constexpr char imageMagic[8] = {'M', 'I', 'R', 'V', 'O', 'W', 'I', '2'};
constexpr std::size_t alignment = 64;
// The magic, then the scalars and the seven arrays' element counts.
constexpr std::size_t countWords = 3 + 7;
constexpr std::size_t headerSize = 2 * alignment;
static_assert(sizeof imageMagic + 8 * countWords <= headerSize);

void pad(std::vector<std::uint8_t>& out) {
  while (out.size() % alignment != 0) out.push_back(0);
}

template <typename T>
void append(std::vector<std::uint8_t>& out, const T* data, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count * sizeof(T));
  pad(out);
}

// Reads the image's arrays in order.
class ImageReader {
 public:
  explicit ImageReader(std::span<const std::uint8_t> image) : image_(image) {}
  std::uint64_t word(std::size_t n) const {
    std::uint64_t w = 0;
    std::memcpy(&w, image_.data() + sizeof imageMagic + 8 * n, sizeof w);
    return w;
  }
  template <typename T>
  LookupTable<T> next(std::size_t count) {
    const auto* data = reinterpret_cast<const T*>(image_.data() + at_);
    at_ += (count * sizeof(T) + alignment - 1) / alignment * alignment;
    return LookupTable<T>::viewOf({data, count});
  }

 private:
  std::span<const std::uint8_t> image_;
  std::size_t at_ = headerSize;
};

}  // namespace

// Every member of the look-up is in the image (but for the weights of
// matches across combining marks, which start empty as the text meets
// them): a member added to it must join image() and fromImage() before
// this size is brought up to date.
static_assert(sizeof(CharacterWeights) == 912);

std::vector<std::uint8_t> CharacterWeights::image() const {
  std::vector<std::uint8_t> out(imageMagic, imageMagic + sizeof imageMagic);
  const std::uint64_t words[countWords] = {
      weightLimit_,       longestContraction_,  hasContractions_ ? 1u : 0u,
      pages_.size(),      stored_.size(),       specials_.size(),
      pool_.size(),       contractions_.size(), contractionCodePoints_.size(),
      nonStarters_.size()};
  for (const std::uint64_t w : words) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&w);
    out.insert(out.end(), bytes, bytes + sizeof w);
  }
  pad(out);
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
  if (image.size() < headerSize || std::memcmp(image.data(), imageMagic, sizeof imageMagic) != 0) {
    return weights;
  }
  ImageReader in(image);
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
