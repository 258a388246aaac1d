// Reads a row's saved-value chain out of arbitrary bytes: the input is the
// flat buffer the handles name (a handle is a byte offset), its first byte
// the slot count, the JSON-slot flag and whether the chain is an updated
// row's, its next two the first link's handle.
// No link may lead the loader outside the buffer or into a loop.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "server/sql/statement_rows/saved_value_loader.h"

namespace {

using namespace trelun;

class InputBytes final : public ISavedValueBytes {
 public:
  InputBytes(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
  const uint8_t* At(uint32_t handle, uint32_t size) const override {
    if (handle > bytes_.size() || size > bytes_.size() - handle) return nullptr;
    return bytes_.data() + handle;
  }

 private:
  std::vector<uint8_t> bytes_;  // its own copy: loaded cells refer to it
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint32_t slots = (data[0] & 0x3F) + 1u;
  const bool json_slot = (data[0] & 0x40) != 0;
  uint16_t first = 0;
  std::memcpy(&first, data + 1, sizeof first);
  InputBytes bytes(data, size);
  std::vector<ValueCell> cells(slots);
  // The high bit reads the chain as an updated row's, whose NULL links
  // mark the columns set to NULL.
  bool linked[64] = {};
  const bool updated = (data[0] & 0x80) != 0;
  (void)LoadSavedValues(bytes, first, cells.data(), slots, json_slot, updated ? linked : nullptr);  // any refusal is fine
  for (const ValueCell& cell : cells) {
    if (cell.type == ValueType::Varchar || cell.type == ValueType::Blob || cell.type == ValueType::Json) {
      volatile char sink = 0;
      for (uint32_t i = 0; i < cell.length; ++i) sink = static_cast<char>(sink ^ cell.Text()[i]);
      (void)sink;
    }
  }
  return 0;
}
