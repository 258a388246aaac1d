// TO_BASE64 and FROM_BASE64's codec on any bytes. Input: the bytes, read
// both as a text to decode and as data to encode.
//
// Invariants:
//  - decoding stays inside its bound, whatever the text;
//  - what a text decodes to encodes to a text that decodes to it again;
//  - any data encodes to its bound's length and decodes back to itself.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text/base64_text.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace {

bool RoundTrips(const unsigned char* data, size_t size) {
  using namespace trelun;
  std::string text(Base64EncodedSize(size), '\0');
  Base64Encode(data, size, text.data());
  std::vector<unsigned char> back(Base64DecodedBound(text.size()) + 1);
  size_t decoded = 0;
  return Base64Decode(text.data(), text.size(), back.data(), decoded) && decoded == size &&
         (size == 0 || std::equal(data, data + size, back.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  const std::string held(reinterpret_cast<const char*>(data), size);
  const std::string_view bytes(held);
  std::vector<unsigned char> out(Base64DecodedBound(size));
  size_t decoded = 0;
  if (Base64Decode(held.data(), held.size(), out.data(), decoded)) {
    FUZZ_CHECK(decoded <= out.size(), fuzz::PrintHex("text", bytes));
    FUZZ_CHECK(RoundTrips(out.data(), decoded), fuzz::PrintHex("text", bytes));
  }
  FUZZ_CHECK(RoundTrips(data, size), fuzz::PrintHex("data", bytes));
  return 0;
}
