// Texts the persistence service reads from its configuration and helpers of
// its build: dotted IPv4 addresses, digits in a radix, and UTF-16 into a
// bounded buffer.
// Input: a selector byte, a radix byte, a capacity byte, then the text.
//
// Invariants:
//  - an address that parses formats back to a text that parses to the same
//    address;
//  - a radix text that reads as valid holds only digits below the radix;
//  - the filled UTF-16 conversion never writes past its capacity, writes no
//    more than the sized form's bytes minus 1 (the sized form counts 2 for
//    the terminator, the filled form 1); a text the sized form takes is
//    never refused by the filled form (which may stop before a bad unit).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/ipv4_text.h"
#include "core/text/number_text.h"
#include "core/text/wide_to_utf8.h"
#include "storage_service/config_copy.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

void CheckAddress(const std::string& text) {
  uint32_t address = 0;
  if (!ParseIpv4(text, &address)) return;
  uint32_t again = 0;
  FUZZ_CHECK(ParseIpv4(Ipv4Text(address), &again) && again == address);
}

void CheckRadix(std::string_view text, uint8_t radix_byte) {
  const uint32_t radix = 2 + radix_byte % 35;
  uint8_t valid = 1;
  (void)ParseRadixDigits(text, 0, radix, &valid);
  if (valid == 0) return;
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9' && static_cast<uint32_t>(c - '0') < radix) ||
                       (c >= 'a' && c <= 'z' && static_cast<uint32_t>(c - 'a' + 10) < radix) ||
                       (c >= 'A' && c <= 'Z' && static_cast<uint32_t>(c - 'A' + 10) < radix);
    FUZZ_CHECK(digit);
  }
}

void CheckWide(std::string_view bytes, uint8_t capacity) {
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  const int32_t sized = WideToUtf8(text.c_str(), static_cast<int32_t>(text.size()), nullptr, 0);
  std::vector<char> out(static_cast<size_t>(capacity) + 16, '\x5A');
  const int32_t filled = WideToUtf8(text.c_str(), static_cast<int32_t>(text.size()), out.data(), capacity);
  FUZZ_CHECK(sized < 0 || filled >= 0);
  if (sized < 0 || filled < 0) return;
  FUZZ_CHECK(filled <= capacity && filled <= sized - 1);
  for (size_t i = capacity; i < out.size(); ++i) FUZZ_CHECK(out[i] == '\x5A');
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const uint8_t selector = input.Byte();
  const uint8_t radix = input.Byte();
  const uint8_t capacity = input.Byte();
  const std::string_view text = input.Rest();
  switch (selector % 3) {
    case 0: trelun::CheckAddress(std::string(text)); break;
    case 1: trelun::CheckRadix(text, radix); break;
    default: trelun::CheckWide(text, capacity); break;
  }
  return 0;
}
