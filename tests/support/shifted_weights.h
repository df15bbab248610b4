// A collation data file of one pair that holds the root's byte table and
// its UTF-8 weights moved up by a given amount, with every checksum made
// anew: a file that a checksum alone cannot tell from a sound one, for the
// tests that the reader's range checks pass it over.
#pragma once

#include <cstdint>
#include <vector>

#include "nlsdata/collation_data.h"
#include "nlsdata/primary_weights_data.h"
#include "nlsdata/system_collation.h"

namespace mirvo::test {

// Every weight, the implicit ranges' and the limit moved up by `by`, the
// first implicit range by `firstBy` instead; the pair is `country`,
// `codePage`.
inline std::vector<std::uint8_t> fileWithShiftedWeights(const SystemCollation& root,
                                                        std::uint32_t country,
                                                        std::uint32_t codePage, std::uint32_t by,
                                                        std::uint32_t firstBy) {
  PrimaryWeights w = root.characters.primary;
  for (std::uint32_t& weight : w.weights) weight += by;
  for (PrimaryWeights::Implicit& range : w.implicitWeights) range.weight += by;
  w.implicitWeights[0].weight += firstBy - by;
  w.weightLimit += by;
  nlsdata::CollationDataWriter writer;
  const std::uint32_t table =
      writer.addSection(nlsdata::SectionKind::byteTable, {root.table.begin(), root.table.end()});
  writer.addPair(country, codePage,
                 {table, writer.addSection(nlsdata::SectionKind::primaryWeights,
                                           nlsdata::encodePrimaryWeights(w))});
  return writer.finish();
}

}  // namespace mirvo::test
