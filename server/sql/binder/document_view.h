#pragma once
// Bounds-checked access to the records of a statement document while it is
// bound. A document may come from a client, so no handle in it is trusted:
// a record is read only when it lies wholly inside the used part of the
// main buffer, and a text only when its NUL lies there too. Records the
// binder adds go to the end of the main buffer, zeroed.
#include <cstdint>
#include <cstring>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"

namespace trelun {

class DocumentView {
 public:
  DocumentView() = default;
  explicit DocumentView(CServiceBson* arena) : arena_(arena) {}

  // The address of `bytes` bytes at `handle`, or null when they do not lie
  // wholly inside the used main buffer (handle 0 and temp handles included).
  uint8_t* At(uint32_t handle, uint32_t bytes) const { return handle == 0 ? nullptr : Reach(handle, bytes); }
  // The statement head, which alone lies at offset 0.
  uint8_t* HeadAt(uint32_t bytes) const { return Reach(0, bytes); }

  template <typename Record>
  bool Load(uint32_t handle, Record& out) const {
    const uint8_t* place = At(handle, sizeof(Record));
    if (place == nullptr) return false;
    std::memcpy(&out, place, sizeof(Record));
    return true;
  }
  template <typename Record>
  bool Store(uint32_t handle, const Record& record) const {
    uint8_t* place = At(handle, sizeof(Record));
    if (place == nullptr) return false;
    std::memcpy(place, &record, sizeof(Record));
    return true;
  }
  // Argument `k` of the call whose argument list is at `list`: its entry
  // and the entry's handle. False when either lies outside.
  bool LoadArgument(uint32_t list, uint32_t k, uint32_t& entry_handle, FunctionArgEntry& entry) const {
    return Load(list + uint32_t{sizeof(FunctionArgList)} + k * kFunctionArgSlotSize, entry_handle) &&
           Load(entry_handle, entry);
  }
  // The NUL-terminated text at `handle` of at most `limit` bytes before its
  // NUL, or null.
  const char* Text(uint32_t handle, uint32_t limit) const;

  // `size` zeroed bytes at the (4-byte aligned when asked) end of the main
  // buffer. kOutOfMemory when the main buffer has no room.
  [[nodiscard]] int32_t Append(uint32_t size, bool aligned, uint32_t& handle);
  // A copy of `text` (`size` bytes with its NUL) at the end.
  [[nodiscard]] int32_t AppendText(const char* text, uint32_t size, uint32_t& handle);

  // The document's used size counted from its base.
  uint32_t UsedSize() const;
  CServiceBson* arena() const { return arena_; }

 private:
  uint8_t* Reach(uint32_t handle, uint32_t bytes) const;

  CServiceBson* arena_ = nullptr;
};

}  // namespace trelun
