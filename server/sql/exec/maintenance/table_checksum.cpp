#include "server/sql/exec/maintenance/table_checksum.h"

#include <array>
#include <cstring>

#include "core/values/conversions/value_text_form.h"

namespace trelun {
namespace {

// The reflected CRC-32 of IEEE 802.3 (zlib's), a byte at a time.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

class Crc {
 public:
  void Add(const void* bytes, size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) crc_ = kCrcTable[(crc_ ^ p[i]) & 0xFF] ^ (crc_ >> 8);
  }
  uint32_t value() const { return crc_ ^ 0xFFFFFFFFu; }

 private:
  uint32_t crc_ = 0xFFFFFFFFu;
};

constexpr uint8_t kNullMark = 0xFF;

void AddCell(const ValueCell& cell, Crc& crc) {
  const auto type = static_cast<uint8_t>(cell.type);
  crc.Add(&type, 1);
  if (cell.type == ValueType::Null || cell.type == ValueType::None) {
    crc.Add(&kNullMark, 1);
    return;
  }
  // Texts, byte strings and JSON documents point at their bytes.
  if (ValueCell::HoldsBuffer(cell.type) || cell.type == ValueType::Json || cell.type == ValueType::JsonArray) {
    // The length first, so that ("ab", "c") and ("a", "bc") differ.
    const uint32_t length = cell.Text() != nullptr ? cell.length : 0;
    crc.Add(&length, sizeof length);
    if (length != 0) crc.Add(cell.Text(), length);
    return;
  }
  // Numbers, dates and times by their text; a kind without one adds its
  // type alone (its payload may be an address).
  char text[kValueTextSize];
  const int length = WriteValueText(cell, text);
  if (length >= 0) crc.Add(text, static_cast<size_t>(length));
}

}  // namespace

void TableChecksum::AddRow(const ValueCell* cells, uint32_t count) {
  Crc crc;
  for (uint32_t c = 0; c < count; ++c) AddCell(cells[c], crc);
  sum_ += crc.value();
}

}  // namespace trelun
