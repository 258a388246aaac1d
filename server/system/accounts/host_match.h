#pragma once
// Whether an account's host pattern accepts a connecting client.
//
// Pattern forms, tried in this order:
//   "" or "%"          every client;
//   "::1"              a client whose host name is "localhost";
//   "a.b.c.d/m.m.m.m"  an IPv4 client whose address ANDed with the mask is
//                      a.b.c.d (a mask of 0 makes it an ordinary pattern);
//   anything else      a wildcard pattern, matched against the client's host
//                      name ("%" and "*" match any run, "?" one character,
//                      letters in either case) and against its address text
//                      ("%" any run, "?" one character, the rest exactly).
// A client at 127.0.0.1 also matches patterns written for the server's own
// IPv4 address.
#include <cstdint>
#include <string_view>

#include "server/system/accounts/client_address.h"

namespace trelun {

// server_ipv4: this machine's own IPv4 address, or 0 when it has none.
bool MatchAccountHost(std::string_view pattern, std::string_view host_name, const ClientAddress& client,
                      uint32_t server_ipv4);

// The wildcard comparisons on their own, for their tests.
bool HostNameMatches(std::string_view host_name, std::string_view pattern);
bool AddressTextMatches(std::string_view text, std::string_view pattern);

// "a.b.c.d/m.m.m.m" read into its address and mask; false when the pattern
// is not in that form or a part is outside 0-255.
bool ReadNetmaskPattern(std::string_view pattern, uint32_t* address, uint32_t* mask);

}  // namespace trelun
