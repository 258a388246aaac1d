#pragma once
// Trace entries that say what they are, so that a drained log can be
// checked without knowing the sizes the writer chose: "\r\nE<index, 8
// digits>,<payload length, 7 digits>," then the payload, the letter
// 'a' + index % 26 repeated.
#include <cstdio>
#include <string>
#include <string_view>

namespace trelun::storage_service::testing {

inline constexpr size_t kEntryHeadLength = 2 + 1 + 8 + 1 + 7 + 1;

inline std::string MakeEntry(int index, size_t payload) {
  char head[kEntryHeadLength + 1];
  std::snprintf(head, sizeof head, "\r\nE%08d,%07zu,", index, payload);
  return std::string(head) + std::string(payload, static_cast<char>('a' + index % 26));
}

// Reads the entries at the start of text in order. Returns the number of
// whole, correct entries that follow each other from index 0; *rest is the
// text after them.
inline int CountEntries(std::string_view text, std::string_view* rest) {
  int count = 0;
  while (text.size() >= kEntryHeadLength) {
    int index = -1;
    size_t payload = 0;
    if (std::sscanf(std::string(text.substr(0, kEntryHeadLength)).c_str(), "\r\nE%8d,%7zu,", &index, &payload) != 2 ||
        index != count || text.size() < kEntryHeadLength + payload ||
        text.substr(0, kEntryHeadLength + payload) != MakeEntry(index, payload)) {
      break;
    }
    text.remove_prefix(kEntryHeadLength + payload);
    ++count;
  }
  *rest = text;
  return count;
}

}  // namespace trelun::storage_service::testing
