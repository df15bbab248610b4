// Makes, at build time, the image of the root order's character weights
// (CharacterWeights::image) that the program holds, from the collation
// data file of the same build.
//
// Usage: mirvo_make_weights_image DATA-FILE OUTPUT
#include <cstdio>
#include <iterator>
#include <vector>

#include "collate/character_weights.h"
#include "nlsdata/collation_data.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mirvo_make_weights_image DATA-FILE OUTPUT\n");
    return 2;
  }
  std::vector<std::uint8_t> data;
  if (std::FILE* in = std::fopen(argv[1], "rb")) {
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
      data.insert(data.end(), buffer, buffer + n);
    }
    std::fclose(in);
  }
  mirvo::SystemCollation root;
  if (!mirvo::nlsdata::findCollation(data, 1, 65001, root) || !root.characters.utf8) {
    std::fprintf(stderr, "mirvo_make_weights_image: %s holds no root order\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> image = mirvo::CharacterWeights(root.characters).image();
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[2]);
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
