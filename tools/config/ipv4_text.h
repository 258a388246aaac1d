#pragma once
// This machine's first IPv4 address as text; reading dotted text is core's.
#include <string>

#include "core/text/ipv4_text.h"

namespace trelun {

// The first IPv4 address the host's name resolves to, or
// "255.255.255.255" when the name does not resolve to one.
std::string LocalIpv4Text();

}  // namespace trelun
