#include "core/text/ipv4_text.h"

#include <cstdio>

namespace trelun {

bool ParseIpv4(std::string_view text, uint32_t* host_order) {
  uint32_t value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    uint32_t octet = 0;
    // Stops after three digits, so in "1234.1.1.1" the 4 is left over and fails the test for the
    // dot.
    while (digits < text.size() && digits < 3 && text[digits] >= '0' && text[digits] <= '9') {
      octet = octet * 10 + static_cast<uint32_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || octet > 255) return false;
    text.remove_prefix(digits);
    value = (value << 8) | octet;
  }
  if (!text.empty()) return false;
  *host_order = value;
  return true;
}

void FormatIpv4(uint32_t host_order, char* text, size_t capacity) {
  if (capacity < kIpv4TextBytes) {
    // With a capacity of 0 there is no room even for the NUL.
    if (capacity > 0) text[0] = '\0';
    return;
  }
  std::snprintf(text, capacity, "%u.%u.%u.%u", host_order >> 24, (host_order >> 16) & 0xFF,
                (host_order >> 8) & 0xFF, host_order & 0xFF);
}

std::string Ipv4Text(uint32_t host_order) {
  char text[kIpv4TextBytes];
  FormatIpv4(host_order, text, sizeof text);
  return text;
}

}  // namespace trelun
