#pragma once
// Dotted IPv4 text: read into a host-order integer, and this machine's
// first address as text.
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun {

// "a.b.c.d" with four decimal parts of 0 to 255 and nothing else; the
// result holds a in its highest byte. False for any other text.
bool ParseIpv4(std::string_view text, uint32_t* host_order);

// The first IPv4 address the host's name resolves to, or
// "255.255.255.255" when the name does not resolve to one.
std::string LocalIpv4Text();

}  // namespace trelun
