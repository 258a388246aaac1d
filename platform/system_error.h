#pragma once
// The operating system's text for an errno value.
#include <string>

namespace trelun::platform {

// strerror_r's text, e.g. "No such file or directory"; never empty.
std::string SystemErrorText(int error);

}  // namespace trelun::platform
