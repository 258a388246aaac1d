#pragma once
// Which of several accounts of one user name a client logs in as: the one
// whose host pattern says the most about the client. Only that account's
// password, lock and expiry then apply, so a narrow account (locked, say,
// or with an expired password) can never be stepped around through a wider
// one of the same name.
//
// From most to least specific: a plain host name or address (no wildcard,
// "::1" among them); an address with a netmask, the longer mask first; a
// wildcard pattern, the longer pattern first; "%" and the empty pattern,
// which take every client. Patterns that tie keep the store's order.
#include <cstdint>
#include <string_view>

namespace trelun {

// True when pattern `a` is more specific than pattern `b` (never for two
// that tie).
bool MoreSpecificHost(std::string_view a, std::string_view b);

}  // namespace trelun
