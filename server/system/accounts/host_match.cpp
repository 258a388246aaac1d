/*
 * Decides a match from its arguments alone, with no shared state. MatchAccountHost first settles
 * whether the pattern is a netmask, which selects either masked comparison or wildcard matching
 * for the rest of the call. The octet readers and the wildcard matcher below serve those two ways.
 */
#include "server/system/accounts/host_match.h"

#include <cstddef>

#include "core/text/ascii_fold.h"

namespace trelun {
namespace {

// Glob matching with one backtrack point: each star resumes from the last
// star only, so the work is bounded by text length times pattern length.
template <typename IsRun, typename Same>
bool Wildcard(std::string_view text, std::string_view pattern, IsRun is_run, Same same) {
  // For text "abcb" and pattern "%b", the first b matches too early; the star then takes "ab" and
  // later "abc", and the last b completes the match.
  size_t t = 0;
  size_t p = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a run character in the pattern is a run even where
    // the text holds the same character.
    if (p < pattern.size() && is_run(pattern[p])) {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && is_run(pattern[p])) ++p;
  return p == pattern.size();
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A number 0-255 after optional blanks, a sign and leading zeros (at most
// 20 digits); advances *at past the digits.
bool ReadOctet(std::string_view text, size_t* at, uint32_t* value) {
  // Works on a copy of the position; *at moves only on success.
  size_t i = *at;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  uint64_t number = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - first < 20) {
    number = number * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked after each digit, so number never goes above 2559 and can't overflow.
    if (number > 255) return false;
    ++i;
  }
  // At least one digit is needed; "-0" reads as 0 and "-1" is refused.
  if (i == first || (negative && number != 0)) return false;
  *at = i;
  *value = static_cast<uint32_t>(number);
  return true;
}

// Four octets separated by '.', the last followed by `end` (or the end of
// the text when end is '\0').
bool ReadDotted(std::string_view text, size_t* at, char end, uint32_t* value) {
  uint32_t result = 0;
  for (int part = 0; part < 4; ++part) {
    uint32_t octet = 0;
    if (!ReadOctet(text, at, &octet)) return false;
    result = result << 8 | octet;
    const char want = part < 3 ? '.' : end;
    if (want == '\0') {
      if (*at != text.size()) return false;
    } else {
      if (*at >= text.size() || text[*at] != want) return false;
      ++*at;
    }
  }
  *value = result;
  return true;
}

bool MatchesAddress(std::string_view pattern, bool netmask, uint32_t address, uint32_t mask, uint32_t client,
                    std::string_view client_text) {
  if (netmask) return (client & mask) == address;
  return AddressTextMatches(client_text, pattern);
}

}  // namespace

bool HostNameMatches(std::string_view host_name, std::string_view pattern) {
  return Wildcard(
      host_name, pattern, [](char c) { return c == '*' || c == '%'; },
      [](char a, char b) { return SameIgnoringAsciiCase(static_cast<uint8_t>(a), static_cast<uint8_t>(b)); });
}

bool AddressTextMatches(std::string_view text, std::string_view pattern) {
  return Wildcard(
      text, pattern, [](char c) { return c == '%'; }, [](char a, char b) { return a == b; });
}

bool ReadNetmaskPattern(std::string_view pattern, uint32_t* address, uint32_t* mask) {
  size_t at = 0;
  // The first read also consumes the '/', so the second starts at the mask and must reach the end
  // of the pattern.
  return ReadDotted(pattern, &at, '/', address) && ReadDotted(pattern, &at, '\0', mask);
}

bool MatchAccountHost(std::string_view pattern, std::string_view host_name, const ClientAddress& client,
                      uint32_t server_ipv4) {
  if (pattern.empty() || pattern == "%") return true;
  if (pattern == "::1") return HostNameMatches(host_name, "localhost");
  uint32_t address = 0;
  uint32_t mask = 0;
  const bool netmask = ReadNetmaskPattern(pattern, &address, &mask) && mask != 0;
  if (netmask) {
    // Without this, an IPv6 client would be compared below as address 0 and could match a netmask
    // pattern for 0.0.0.0.
    if (!client.is_ipv4) return false;
  } else if (!host_name.empty() && HostNameMatches(host_name, pattern)) {
    return true;
  }
  if (MatchesAddress(pattern, netmask, address, mask, client.is_ipv4 ? client.ipv4 : 0, client.text)) {
    return true;
  }
  if (client.is_ipv4 && client.ipv4 == kLoopbackIpv4 && server_ipv4 != 0) {
    char text[kAddressTextBytes];
    FormatIpv4(server_ipv4, text, sizeof text);
    return MatchesAddress(pattern, netmask, address, mask, server_ipv4, text);
  }
  return false;
}

}  // namespace trelun
