// What a native client sent while its statement runs, as the session's
// probe reads it, and progress texts cut to their field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/system/sessions/client_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::PendingInput input = trelun::ClassifyPendingInput(data, size);
  if (input.probe_answers * trelun::kNativeHeaderBytes > size) __builtin_trap();
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = trelun::Utf8PrefixLength(text.c_str(), trelun::kProgressTextBytes - 1);
  if (cut > trelun::kProgressTextBytes - 1) __builtin_trap();
  return 0;
}
