#pragma once
// The outcome of a text conversion.
#include <cstddef>
#include <cstdint>

namespace trelun::platform {

enum class TextStatus : uint8_t {
  kOk = 0,
  kInvalidInput,    // the input is not valid text of its character set
  kUnmappable,      // a valid character that the target character set lacks
  kBufferTooSmall,  // the output does not fit the caller's buffer
  kUnsupported,     // the conversion is not available on this machine
};

struct TextResult {
  TextStatus status = TextStatus::kOk;
  // Units written (bytes, or char16_t for UTF-16). With kBufferTooSmall from
  // the UTF-8 <-> UTF-16 conversions: the units the whole output needs.
  size_t written = 0;
  // Where the input could not be converted (kInvalidInput, kUnmappable), in
  // input units from its start.
  size_t error_offset = 0;

  bool ok() const { return status == TextStatus::kOk; }
};

}  // namespace trelun::platform
