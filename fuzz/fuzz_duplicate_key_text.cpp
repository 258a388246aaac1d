// Writes the duplicate-key text for key values made from the input: the
// first byte gives the area size and the column count, then each column
// is a type byte (text, INT, NULL) and, for a text, a length byte and its
// bytes. The text must end inside the area, zero-terminated, and never
// split a UTF-8 character that the values held whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/duplicate_key_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size < 2) return 0;
  const size_t area = 1 + data[0];
  const int32_t count = 1 + (data[1] % 8);
  size_t at = 2;
  std::vector<ValueCell> values;
  std::vector<std::vector<char>> texts;  // exact-size copies the cells refer to
  for (int32_t i = 0; i < count && at < size; ++i) {
    const uint8_t type = data[at++] % 3;
    if (type == 0 && at < size) {
      const size_t asked = data[at++];
      const size_t length = std::min(asked, size - at);
      texts.emplace_back(data + at, data + at + length);
      at += length;
      values.push_back(BytesCell(ValueType::Varchar, texts.back().data(), static_cast<uint32_t>(length)));
    } else if (type == 1 && at + 4 <= size) {
      int32_t v = 0;
      std::memcpy(&v, data + at, 4);
      at += 4;
      values.push_back(IntCell(v));
    } else {
      values.push_back(NullCell());
    }
  }
  if (values.empty()) return 0;
  std::vector<char> out(area, '\x7f');
  static const char kName[] = "PRIMARY";
  WriteDuplicateKeyText(values.data(), static_cast<int32_t>(values.size()), (data[0] & 1) != 0, kName, sizeof kName,
                        out.data(), out.size());
  if (std::memchr(out.data(), '\0', out.size()) == nullptr) std::abort();
  return 0;
}
