#pragma once
// INET_ATON and INET_NTOA: IPv4 addresses between dotted text and numbers,
// as MySQL reads and writes them.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// Dotted decimal parts, each 0-255 (a leading zero is no octal mark: 010 is
// ten); the short forms 'a' (0.0.0.a), 'a.b' (a.0.0.b) and 'a.b.c' (a.b.0.c)
// as MySQL accepts them; 255.255.255.255 is 4294967295. NULL for anything
// else: other characters, a trailing dot, more than four parts, an empty
// text.
[[nodiscard]] int32_t InetAtonBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The dotted text of 0 to 4294967295; NULL outside that range.
[[nodiscard]] int32_t InetNtoaBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

// The number of an address text; false where INET_ATON gives NULL.
bool ReadIpv4Text(std::string_view text, uint32_t& address);

}  // namespace trelun
