// Derived settings, applied once after the command line has been read.
#include "options/settings.h"

namespace mirvo {

void applyDerivedSettings(SortSettings& settings) {
  if (settings.fixedLength != 0) settings.binaryMode = true;
  // The first slot keeps its defaults, so the default key is the whole line.
  if (settings.keyFieldCount == 0) settings.keyFieldCount = 1;
  if (settings.reverse) {
    for (std::uint32_t i = 0; i < settings.keyFieldCount; ++i) {
      KeyField& field = settings.keyFields[i];
      field.descending = !field.descending;
    }
  }
}

}  // namespace mirvo
