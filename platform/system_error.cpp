#include "platform/system_error.h"

#include <cstring>

namespace trelun::platform {
namespace {

// strerror_r has two forms; each overload takes the result of one.
[[maybe_unused]] const char* TextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* TextOf(const char* result, const char*) { return result; }

}  // namespace

std::string SystemErrorText(int error) {
  char buffer[256] = {};
  const char* text = TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || text[0] == '\0') return "Unknown error " + std::to_string(error);
  return text;
}

}  // namespace trelun::platform
