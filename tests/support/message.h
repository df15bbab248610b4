// The exact bytes of a message, as the tests expect them on standard error.
#pragma once

#include <string>

#include "shared/messages.h"

namespace mirvo::test {

inline std::string messageBytes(Message message) { return std::string(messageText(message)); }

}  // namespace mirvo::test
