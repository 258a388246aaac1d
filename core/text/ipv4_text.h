#pragma once
// Dotted IPv4 text ("10.1.2.3") and the host-order integer it stands for:
// the configuration file, the system file's parameters and the account
// store all hold addresses this way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun {

// Room for the longest dotted address and its NUL.
inline constexpr size_t kIpv4TextBytes = 16;

// "a.b.c.d" with four decimal parts of at most three digits and 0 to 255,
// nothing before or after; the result holds a in its highest byte. False
// (and *host_order unchanged) for any other text.
[[nodiscard]] bool ParseIpv4(std::string_view text, uint32_t* host_order);

// Writes the dotted text and its NUL; capacity below kIpv4TextBytes gives "".
void FormatIpv4(uint32_t host_order, char* text, size_t capacity);
std::string Ipv4Text(uint32_t host_order);

}  // namespace trelun
