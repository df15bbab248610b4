// Fuzz target: the byte form of the collator's primary weights, as the
// collation data file and the national-language module hand it over.
//
// The first byte picks the form: the whole weights, or a locale's changes
// to a small root. Whatever decodes must be weights of the shape the
// comparison relies on, and must encode and decode again to the same
// weights; the rest must be refused without a fault. (Writing a tailoring
// walks every code point, too slow to fuzz; the unit tests and the data
// file's test read tailorings back.)
#include <cstdint>
#include <optional>
#include <span>

#include "fuzz_support.h"
#include "nlsdata/primary_weights_data.h"
#include "support/small_primary_weights.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvo;
  using namespace mirvo::nlsdata;
  if (size == 0) return 0;
  static const PrimaryWeights root = test::smallPrimaryWeights();
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const bool tailoring = (data[0] & 1) != 0;
  const std::optional<PrimaryWeights> decoded =
      tailoring ? decodeTailoring(root, bytes) : decodePrimaryWeights(bytes);
  if (!decoded) return 0;
  test::require(isWellFormed(*decoded), "decoded weights of another shape");
  test::require(decodePrimaryWeights(encodePrimaryWeights(*decoded)) == decoded,
                "whole weights do not read back");
  return 0;
}
