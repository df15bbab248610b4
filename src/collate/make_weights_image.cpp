// Makes, at build time, the look-ups of the character weights that the
// program holds, from the collation data file of the same build: the image
// of the root order's (CharacterWeights::image), and those of every other
// UTF-8 order of the file as changes to it (CharacterWeights::tailoredImage),
// each under the section that completes its weights in the file.
//
// Usage: mirvo_make_weights_image DATA-FILE ROOT-OUTPUT TAILORED-OUTPUT
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collate/character_weights.h"
#include "nlsdata/collation_data.h"
#include "shared/whole_file.h"

namespace {

// The section that completes the weights of a UTF-8 pair: its last of the
// whole weights or a tailoring; 0 for a pair of a byte code page.
std::uint32_t completingSection(const mirvo::nlsdata::CollationDataReader& file,
                                const std::optional<std::vector<std::uint32_t>>& sections) {
  using mirvo::nlsdata::SectionKind;
  std::uint32_t completing = 0;
  for (const std::uint32_t n : sections.value_or(std::vector<std::uint32_t>{})) {
    const SectionKind kind = file.sections()[n].kind;
    if (kind == SectionKind::primaryWeights || kind == SectionKind::primaryTailoring)
      completing = n;
  }
  return completing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mirvo_make_weights_image DATA-FILE ROOT-OUTPUT TAILORED-OUTPUT\n");
    return 2;
  }
  const std::vector<std::uint8_t> data = mirvo::readWholeFile(argv[1]);
  mirvo::nlsdata::CollationDataReader file;
  mirvo::SystemCollation root;
  if (!file.openTrusted(data) || !mirvo::nlsdata::findCollation(file, 1, 65001, root) ||
      !root.characters.utf8) {
    std::fprintf(stderr, "mirvo_make_weights_image: %s holds no root order\n", argv[1]);
    return 1;
  }
  const mirvo::CharacterWeights rootWeights(root.characters);
  const std::uint32_t rootSection = completingSection(file, file.sectionsOf(1, 65001));
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> images;
  std::set<std::uint32_t> done = {rootSection};
  // Every UTF-8 order of the file once, pairs and locales alike: `find`
  // gives the order of the pair or locale whose sections these are.
  const auto add = [&](const std::optional<std::vector<std::uint32_t>>& sections,
                       const auto& find) {
    const std::uint32_t section = completingSection(file, sections);
    mirvo::SystemCollation collation;
    if (section == 0 || !done.insert(section).second) return true;
    if (!find(collation)) return false;
    const mirvo::CharacterWeights weights(collation.characters);
    images.emplace_back(section, weights.tailoredImage(rootWeights));
    return true;
  };
  for (const auto& pair : file.pairs()) {
    if (!add(file.sectionsOf(pair.first, pair.second), [&](mirvo::SystemCollation& collation) {
          return mirvo::nlsdata::findCollation(file, pair.first, pair.second, collation);
        })) {
      return 1;
    }
  }
  for (const auto& locale : file.locales()) {
    if (!add(file.sectionsOfLocale(locale.first, locale.second),
             [&](mirvo::SystemCollation& collation) {
               return mirvo::nlsdata::findLocaleCollation(file, locale.first, locale.second,
                                                          collation);
             })) {
      return 1;
    }
  }
  const bool written =
      mirvo::writeWholeFile(argv[2], rootWeights.image()) &&
      mirvo::writeWholeFile(argv[3], mirvo::CharacterWeights::tailoredImages(rootSection, images));
  return written ? 0 : 1;
}
