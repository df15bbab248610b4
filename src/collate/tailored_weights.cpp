// A tailored look-up: a locale's character weights laid out at build time
// as changes to the root order's, and made page by page as a sort meets
// the text, so that its start reads no more of them than the root's does.
//
// Most locales weigh nearly every character as the root order does, with
// other numbers: a letter put in after z moves every later weight up. So a
// page of 256 code points is either the locale's own, or the root's page
// with its weights carried over by a map of the root's weights onto the
// locale's, stored or (as in the root) of the implicit order given by its
// first code point's weight. The image (tailoredImage) holds, after a
// header of counts:
//   the pages that are not the root's carried over, each as a page number
//     and either `ownPage` + a page of its own or the first weight of a
//     page of the implicit order, in the order of the pages;
//   its own pages, with their specials, weights, contractions and their
//     code points, numbered within the image as a look-up numbers its own;
//   the map, as stretches of root weights that go up with the locale's:
//     the first root weight of each and the locale weight it goes to.
// Weight 0 (the character adds nothing) stays 0. The image is made from the
// locale's look-up as the program builds it, and a page is taken over from
// the root only where every entry then comes out the same.
#include <algorithm>
#include <cstring>
#include <memory>

#include "collate/character_weights.h"
#include "collate/image_layout.h"

// The tailored look-ups as the build made them (tailoredImages); null in a
// program linked without them.
extern "C" const unsigned char mirvoBuiltInTailoredWeights[] __attribute__((weak));
extern "C" const unsigned char mirvoBuiltInTailoredWeightsEnd[] __attribute__((weak));

namespace mirvo {

namespace {

using image_layout::append;
using image_layout::ImageReader;

constexpr char tailoredMagic[image_layout::magicSize] = {'M', 'I', 'R', 'V', 'O', 'W', 'T', '1'};
constexpr char heldMagic[image_layout::magicSize] = {'M', 'I', 'R', 'V', 'O', 'W', 'H', '1'};
// The scalars, the counts of the pages of its own, of its own arrays and
// of the map's stretches, and the number of pages made as the text meets
// them.
constexpr std::size_t tailoredWords = 3 + 1 + 5 + 1 + 1;
static_assert(image_layout::magicSize + 8 * tailoredWords <= image_layout::headerBytes);

constexpr std::uint32_t ownPage = 1u << 31;
constexpr std::uint32_t unset = ~0u;

// A page that is not the root's carried over.
struct OwnPage {
  std::uint32_t page;
  std::uint32_t where;  // ownPage + its number, or an implicit page's first weight
};

// Root weights from `from` up to the next stretch's go to `to` upwards.
struct Stretch {
  std::uint32_t from;
  std::uint32_t to;
};

// Room for a count of elements fixed in advance: what has been added never
// moves, so that the look-up's views and the weights a step hands out stay
// where they are while pages are made.
template <typename T>
class Room {
 public:
  void reserve(std::size_t capacity) {
    data_.reset(new T[capacity]);
    capacity_ = capacity;
  }
  void push_back(const T& value) { data_[size_++] = value; }
  void append(std::size_t count, const T& value) {
    std::fill_n(data_.get() + size_, count, value);
    size_ += count;
  }
  T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

// A look-up's arrays as stored, from which pages are made.
struct CharacterWeights::Source {
  const std::uint32_t* stored = nullptr;
  const Special* specials = nullptr;
  const std::uint32_t* pool = nullptr;
  const PrimaryWeights::Contraction* contractions = nullptr;
  const std::uint32_t* codePoints = nullptr;
};

// The pages made so far, and what they are made from.
struct CharacterWeights::Made {
  Room<std::uint32_t> pages, stored, pool, codePoints;
  Room<Special> specials;
  Room<PrimaryWeights::Contraction> contractions;
  std::span<const OwnPage> ownPages;
  const std::uint32_t* rootPages = nullptr;
  Source root, own;
  std::span<const Stretch> stretches;

  // Root weight `weight` in the locale; every weight of a page taken over
  // lies in a stretch. `hint` is the stretch of the last weight, where the
  // next one mostly lies too.
  std::uint32_t mapped(std::uint32_t weight, std::size_t& hint) const {
    if (weight == 0) return 0;
    const std::size_t n = stretches.size();
    if (hint >= n || stretches[hint].from > weight ||
        (hint + 1 < n && stretches[hint + 1].from <= weight)) {
      hint = static_cast<std::size_t>(
          std::upper_bound(stretches.begin(), stretches.end(), weight,
                           [](std::uint32_t w, const Stretch& s) { return w < s.from; }) -
          stretches.begin() - 1);
    }
    return stretches[hint].to + (weight - stretches[hint].from);
  }
};

// Copies special `index` of `from` into `into`, its weights carried over by
// `map` (nullptr: as they are); gives its number there.
std::uint32_t CharacterWeights::copySpecial(Made& into, const Source& from, std::uint32_t index,
                                            const Made* map) {
  std::size_t hint = 0;
  const auto weigh = [map, &hint](std::uint32_t w) {
    return map != nullptr ? map->mapped(w, hint) : w;
  };
  const Special& special = from.specials[index];
  Special copy{static_cast<std::uint32_t>(into.pool.size()), special.count,
               static_cast<std::uint32_t>(into.contractions.size()), 0};
  for (std::uint32_t k = 0; k < special.count; ++k) {
    into.pool.push_back(weigh(from.pool[special.offset + k]));
  }
  for (std::uint32_t c = special.firstContraction; c < special.endContraction; ++c) {
    const PrimaryWeights::Contraction& contraction = from.contractions[c];
    into.contractions.push_back({static_cast<std::uint32_t>(into.codePoints.size()),
                                 contraction.codePointCount,
                                 static_cast<std::uint32_t>(into.pool.size()), contraction.count});
    for (std::uint32_t k = 0; k < contraction.codePointCount; ++k) {
      into.codePoints.push_back(from.codePoints[contraction.codePointOffset + k]);
    }
    for (std::uint32_t k = 0; k < contraction.count; ++k) {
      into.pool.push_back(weigh(from.pool[contraction.offset + k]));
    }
  }
  copy.endContraction = static_cast<std::uint32_t>(into.contractions.size());
  const auto number = static_cast<std::uint32_t>(into.specials.size());
  into.specials.push_back(copy);
  return number;
}

// Appends stored page `page` of `from` to `into`, through `map` as above.
void CharacterWeights::copyPage(Made& into, const Source& from, std::uint32_t page,
                                const Made* map) {
  const std::uint32_t* entries = from.stored + std::size_t{page} * 256;
  std::size_t hint = 0;
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t entry = entries[i];
    const std::uint32_t flags = entry & ~valueMask;
    if ((entry & specialFlag) != 0) {
      entry = flags | copySpecial(into, from, entry & valueMask, map);
    } else if (map != nullptr) {
      entry = flags | map->mapped(entry & valueMask, hint);
    }
    into.stored.push_back(entry);
  }
}

void CharacterWeights::makePage(std::uint32_t page) const {
  Made& made = *made_;
  const auto number = static_cast<std::uint32_t>(made.stored.size() / 256);
  const auto own = std::lower_bound(made.ownPages.begin(), made.ownPages.end(), page,
                                    [](const OwnPage& o, std::uint32_t p) { return o.page < p; });
  std::uint32_t& entry = made.pages.data()[page];
  if (own != made.ownPages.end() && own->page == page) {
    if ((own->where & ownPage) == 0) {
      entry = own->where;
      return;
    }
    copyPage(made, made.own, own->where & ~ownPage, nullptr);
  } else if ((made.rootPages[page] & storedPage) == 0) {
    std::size_t hint = 0;
    entry = made.mapped(made.rootPages[page], hint);
    return;
  } else {
    copyPage(made, made.root, made.rootPages[page] & ~storedPage, &made);
  }
  entry = storedPage | number;
}

namespace {

// The map of the root's weights onto a locale's, as far as the pages taken
// over from the root decide it.
class WeightMap {
 public:
  explicit WeightMap(std::uint32_t rootLimit) : target_(std::size_t{rootLimit} + 1, unset) {}

  // Whether root weight `from` can go to `to`; it does once `keep` is called.
  bool want(std::uint32_t from, std::uint32_t to) {
    if (from == 0 || to == 0) return from == to;
    if (target_[from] == unset) {
      target_[from] = to;
      wanted_.push_back(from);
      return true;
    }
    return target_[from] == to;
  }
  void keep() { wanted_.clear(); }
  void drop() {
    for (const std::uint32_t w : wanted_) target_[w] = unset;
    wanted_.clear();
  }

  // The stretches that carry every weight decided so far; the weights
  // between them that nothing decides go with the stretch before.
  std::vector<Stretch> stretches() const {
    std::vector<Stretch> out;
    for (std::uint32_t w = 1; w < target_.size(); ++w) {
      if (target_[w] == unset) continue;
      if (out.empty() || out.back().to + (w - out.back().from) != target_[w]) {
        out.push_back({w, target_[w]});
      }
    }
    return out;
  }

 private:
  std::vector<std::uint32_t> target_;
  std::vector<std::uint32_t> wanted_;
};

}  // namespace

// Lays out a locale's look-up as changes to the root's: page by page, the
// root's page where the map can carry it over, else one of its own.
class CharacterWeights::Tailoring {
 public:
  Tailoring(const CharacterWeights& root, const CharacterWeights& locale)
      : root_(root), locale_(locale), map_(root.weightLimit_) {
    own_.stored.reserve(locale.stored_.size());
    own_.specials.reserve(locale.specials_.size());
    own_.pool.reserve(locale.pool_.size());
    own_.contractions.reserve(locale.contractions_.size());
    own_.codePoints.reserve(locale.contractionCodePoints_.size());
    for (std::uint32_t p = 0; p < pageCount; ++p) layOut(p);
  }

  std::vector<std::uint8_t> image() const {
    const std::vector<Stretch> stretches = map_.stretches();
    const std::uint64_t words[tailoredWords] = {locale_.weightLimit_,
                                                locale_.longestContraction_,
                                                locale_.hasContractions_ ? 1u : 0u,
                                                ownPages_.size(),
                                                own_.stored.size(),
                                                own_.specials.size(),
                                                own_.pool.size(),
                                                own_.contractions.size(),
                                                own_.codePoints.size(),
                                                stretches.size(),
                                                madePages_};
    std::vector<std::uint8_t> out =
        image_layout::header(tailoredMagic, words, image_layout::headerBytes);
    append(out, ownPages_.data(), ownPages_.size());
    append(out, own_.stored.data(), own_.stored.size());
    append(out, own_.specials.data(), own_.specials.size());
    append(out, own_.pool.data(), own_.pool.size());
    append(out, own_.contractions.data(), own_.contractions.size());
    append(out, own_.codePoints.data(), own_.codePoints.size());
    append(out, stretches.data(), stretches.size());
    return out;
  }

 private:
  void layOut(std::uint32_t p) {
    const std::uint32_t lp = locale_.pages_[p];
    const std::uint32_t rp = root_.pages_[p];
    if ((lp & storedPage) == 0) {
      // A page of the implicit order goes on from the root's through the map.
      bool same = (rp & storedPage) == 0;
      for (std::uint32_t i = 0; same && i < 256; ++i) same = map_.want(rp + i, lp + i);
      if (same) {
        map_.keep();
      } else {
        map_.drop();
        ownPages_.push_back({p, lp});
      }
      return;
    }
    ++madePages_;
    if ((rp & storedPage) != 0 && takesOver(lp & ~storedPage, rp & ~storedPage)) {
      map_.keep();
      return;
    }
    map_.drop();
    ownPages_.push_back({p, ownPage | static_cast<std::uint32_t>(own_.stored.size() / 256)});
    const Source source{locale_.stored_.data(), locale_.specials_.data(), locale_.pool_.data(),
                        locale_.contractions_.data(), locale_.contractionCodePoints_.data()};
    copyPage(own_, source, lp & ~storedPage, nullptr);
  }

  // Whether the locale's stored page `p` weighs as the root's page `r`
  // through the map.
  bool takesOver(std::uint32_t p, std::uint32_t r) {
    for (std::uint32_t i = 0; i < 256; ++i) {
      const std::uint32_t re = root_.stored_[std::size_t{r} * 256 + i];
      const std::uint32_t le = locale_.stored_[std::size_t{p} * 256 + i];
      if ((re & ~valueMask) != (le & ~valueMask)) return false;
      const bool same = (re & specialFlag) == 0 ? map_.want(re & valueMask, le & valueMask)
                                                : sameSpecial(root_.specials_[re & valueMask],
                                                              locale_.specials_[le & valueMask]);
      if (!same) return false;
    }
    return true;
  }

  bool sameSpecial(const Special& rs, const Special& ls) {
    if (rs.endContraction - rs.firstContraction != ls.endContraction - ls.firstContraction ||
        !sameWeights(rs.offset, ls.offset, rs.count, ls.count)) {
      return false;
    }
    for (std::uint32_t c = 0; c < rs.endContraction - rs.firstContraction; ++c) {
      const PrimaryWeights::Contraction& rc = root_.contractions_[rs.firstContraction + c];
      const PrimaryWeights::Contraction& lc = locale_.contractions_[ls.firstContraction + c];
      const std::uint32_t* rp = root_.contractionCodePoints_.data() + rc.codePointOffset;
      const std::uint32_t* lp = locale_.contractionCodePoints_.data() + lc.codePointOffset;
      if (rc.codePointCount != lc.codePointCount || !std::equal(rp, rp + rc.codePointCount, lp) ||
          !sameWeights(rc.offset, lc.offset, rc.count, lc.count)) {
        return false;
      }
    }
    return true;
  }

  // Whether the root's `count` weights of its pool at `r` go to the
  // locale's at `l`.
  bool sameWeights(std::uint32_t r, std::uint32_t l, std::uint32_t count, std::uint32_t lcount) {
    if (count != lcount) return false;
    for (std::uint32_t k = 0; k < count; ++k) {
      if (!map_.want(root_.pool_[r + k], locale_.pool_[l + k])) return false;
    }
    return true;
  }

  const CharacterWeights& root_;
  const CharacterWeights& locale_;
  WeightMap map_;
  Made own_;
  std::vector<OwnPage> ownPages_;
  std::uint32_t madePages_ = 0;
};

std::vector<std::uint8_t> CharacterWeights::tailoredImage(const CharacterWeights& root) const {
  return Tailoring(root, *this).image();
}

CharacterWeights CharacterWeights::fromTailoredImage(std::span<const std::uint8_t> rootImage,
                                                     std::span<const std::uint8_t> tailored) {
  CharacterWeights weights;
  const CharacterWeights root = fromImage(rootImage);
  ImageReader in(tailored, image_layout::headerBytes);
  if (root.pages_.empty() || !in.hasMagic(tailoredMagic)) return weights;
  weights.weightLimit_ = static_cast<std::uint32_t>(in.word(0));
  weights.longestContraction_ = static_cast<std::uint32_t>(in.word(1));
  weights.hasContractions_ = in.word(2) != 0;
  auto made = std::make_shared<Made>();
  const LookupTable<OwnPage> ownPages = in.next<OwnPage>(in.word(3));
  made->ownPages = {ownPages.data(), ownPages.size()};
  made->own.stored = in.next<std::uint32_t>(in.word(4)).data();
  made->own.specials = in.next<Special>(in.word(5)).data();
  made->own.pool = in.next<std::uint32_t>(in.word(6)).data();
  made->own.contractions = in.next<PrimaryWeights::Contraction>(in.word(7)).data();
  made->own.codePoints = in.next<std::uint32_t>(in.word(8)).data();
  const LookupTable<Stretch> stretches = in.next<Stretch>(in.word(9));
  made->stretches = {stretches.data(), stretches.size()};
  made->rootPages = root.pages_.data();
  made->root = {root.stored_.data(), root.specials_.data(), root.pool_.data(),
                root.contractions_.data(), root.contractionCodePoints_.data()};
  // Every page and special is made at most once, each from one of the two.
  made->pages.reserve(pageCount);
  made->stored.reserve((in.word(10) + 1) * 256);
  made->specials.reserve(root.specials_.size() + in.word(5));
  made->pool.reserve(root.pool_.size() + in.word(6));
  made->contractions.reserve(root.contractions_.size() + in.word(7));
  made->codePoints.reserve(root.contractionCodePoints_.size() + in.word(8));
  // Stored page 0 stands for every page not yet made, those of the
  // implicit order too.
  made->stored.append(256, unmadeEntry);
  made->pages.append(pageCount, storedPage);
  weights.pages_ = LookupTable<std::uint32_t>::viewOf({made->pages.data(), pageCount});
  weights.stored_ =
      LookupTable<std::uint32_t>::viewOf({made->stored.data(), made->stored.capacity()});
  weights.specials_ =
      LookupTable<Special>::viewOf({made->specials.data(), made->specials.capacity()});
  weights.pool_ = LookupTable<std::uint32_t>::viewOf({made->pool.data(), made->pool.capacity()});
  weights.contractions_ = LookupTable<PrimaryWeights::Contraction>::viewOf(
      {made->contractions.data(), made->contractions.capacity()});
  weights.contractionCodePoints_ =
      LookupTable<std::uint32_t>::viewOf({made->codePoints.data(), made->codePoints.capacity()});
  weights.nonStarters_ = root.nonStarters_;
  weights.made_ = std::move(made);
  for (std::uint32_t c = 0; c < 128; ++c) weights.ascii_[c] = weights.entryAt(c);
  return weights;
}

// ---- The look-ups the program holds ----------------------------------------

namespace {

// The block of tailored images: the count N and the root order's section,
// then N records of a section, the offset of its image in the block and the
// image's size, then the images.
constexpr std::size_t heldHeader = image_layout::magicSize + 8;
constexpr std::size_t heldRecord = 12;

std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint32_t w = 0;
  std::memcpy(&w, bytes.data() + at, sizeof w);
  return w;
}

std::span<const std::uint8_t> builtInBlock() {
  if (mirvoBuiltInTailoredWeights == nullptr || mirvoBuiltInTailoredWeightsEnd == nullptr) {
    return {};
  }
  return {mirvoBuiltInTailoredWeights,
          static_cast<std::size_t>(mirvoBuiltInTailoredWeightsEnd - mirvoBuiltInTailoredWeights)};
}

bool isHeldBlock(std::span<const std::uint8_t> block) {
  return block.size() >= heldHeader && std::memcmp(block.data(), heldMagic, sizeof heldMagic) == 0;
}

}  // namespace

std::vector<std::uint8_t> CharacterWeights::tailoredImages(
    std::uint32_t rootSection,
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& images) {
  std::vector<std::uint8_t> out(heldMagic, heldMagic + sizeof heldMagic);
  const auto put = [&out](std::size_t at, std::uint32_t w) {
    if (out.size() < at + 4) out.resize(at + 4);
    std::memcpy(out.data() + at, &w, sizeof w);
  };
  put(8, static_cast<std::uint32_t>(images.size()));
  put(12, rootSection);
  out.resize(heldHeader + heldRecord * images.size());
  image_layout::pad(out);
  for (std::size_t n = 0; n < images.size(); ++n) {
    const std::size_t record = heldHeader + heldRecord * n;
    put(record, images[n].first);
    put(record + 4, static_cast<std::uint32_t>(out.size()));
    put(record + 8, static_cast<std::uint32_t>(images[n].second.size()));
    out.insert(out.end(), images[n].second.begin(), images[n].second.end());
    image_layout::pad(out);
  }
  return out;
}

std::vector<std::uint32_t> CharacterWeights::heldSections(
    std::span<const std::uint8_t> rootImage, std::span<const std::uint8_t> tailoredImages) {
  if (!isHeldBlock(tailoredImages) || rootImage.empty()) return {};
  std::vector<std::uint32_t> sections = {wordAt(tailoredImages, 12)};
  for (std::uint32_t n = 0; n < wordAt(tailoredImages, 8); ++n) {
    sections.push_back(wordAt(tailoredImages, heldHeader + heldRecord * n));
  }
  return sections;
}

std::optional<CharacterWeights> CharacterWeights::held(std::span<const std::uint8_t> rootImage,
                                                       std::span<const std::uint8_t> tailoredImages,
                                                       std::uint32_t section) {
  if (!isHeldBlock(tailoredImages) || rootImage.empty()) return std::nullopt;
  if (section == wordAt(tailoredImages, 12)) return fromImage(rootImage);
  for (std::uint32_t n = 0; n < wordAt(tailoredImages, 8); ++n) {
    const std::size_t record = heldHeader + heldRecord * n;
    if (wordAt(tailoredImages, record) != section) continue;
    return fromTailoredImage(rootImage, tailoredImages.subspan(wordAt(tailoredImages, record + 4),
                                                               wordAt(tailoredImages, record + 8)));
  }
  return std::nullopt;
}

std::vector<std::uint32_t> CharacterWeights::heldSections() {
  return heldSections(builtInRootImage(), builtInBlock());
}

std::optional<CharacterWeights> CharacterWeights::held(std::uint32_t section) {
  return held(builtInRootImage(), builtInBlock(), section);
}

}  // namespace mirvo
