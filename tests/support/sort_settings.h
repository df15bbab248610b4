// Sort settings for the tests that drive a line order directly.
#pragma once

#include <initializer_list>

#include "options/settings.h"

namespace mirvo::test {

// The key fields as given (none: the whole line) and /R or not, completed
// by the derived settings as the command line's are.
inline SortSettings settingsFor(std::initializer_list<KeyField> fields, bool reverse) {
  SortSettings settings;
  for (const KeyField& f : fields) settings.keyFields[settings.keyFieldCount++] = f;
  settings.reverse = reverse;
  applyDerivedSettings(settings);
  return settings;
}

// An order of a table of cases, named for the trace of each case.
struct NamedOrder {
  const char* name;
  SortSettings settings;
};

}  // namespace mirvo::test
