#pragma once
// Named connection entries of "Trelun.ini": a program names a server and the
// library finds its addresses and options. The file is read as lines of at
// most 999 characters (a longer line goes on in the next piece); white space
// is free, "#" starts a comment, and an entry is checked by counting its
// "(", ")" and "=" at each word:
//
//   name = (DESCRIPTION = (ADDRESS_LIST =
//       (ADDRESS = (PROTOCOL = TCP)(HOST = 127.0.0.1)(PORT = 8000)(WriteLog = FALSE)) ...)
//     (CONNECT_DATA = (DATABASENAME = sales))
//     (DIRECTCONNECT = TRUE))
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelun::client {

// A word longer than this does not fit its field: a syntax error.
inline constexpr size_t kDescriptorWordLimit = 259;
// DATABASENAME and DIRECTCONNECT values keep this many characters.
inline constexpr size_t kDescriptorShortValueLimit = 31;
// The file is read in pieces of at most this many characters.
inline constexpr size_t kDescriptorLineLimit = 999;

struct DescriptorAddress {
  std::string protocol;
  std::string host;
  std::string port;
  std::string write_log;
};

struct DescriptorEntry {
  std::string name;
  std::string database_name;
  int32_t direct_connect = 0;  // 1 when the value is a prefix of "TRUE", any case
  std::vector<DescriptorAddress> addresses;
};

// Finds the entry called `wanted` (any case) in the descriptor text. False
// when it is missing or a syntax error comes before it; the first of
// several entries of one name wins.
bool ParseConnectDescriptor(std::string_view text, std::string_view wanted, DescriptorEntry* entry);

// The descriptor files of the program folder, in the order they are tried:
// "Config/Trelun.ini", then "Trelun.ini".
std::vector<std::string> DescriptorFilePaths();

// The text of an entry with one address, as the administration tool
// writes it: "name = (DESCRIPTION = ...)" over several lines, ending in a
// line feed.
std::string FormatDescriptorEntry(std::string_view name, std::string_view host, uint16_t port,
                                  std::string_view database);

// Looks the entry up in the first readable descriptor file: 0, 909
// (kParseServerFailed) when there is none, 910 (kServerNotFound) when the
// entry is missing or the file is malformed before it.
[[nodiscard]] int32_t FindConnectDescriptor(std::string_view wanted, DescriptorEntry* entry);

}  // namespace trelun::client
