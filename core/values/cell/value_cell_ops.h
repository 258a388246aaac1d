#pragma once
// Setters, copies and queries of value cells, and the ownership rules of text
// buffers:
//  - only VARCHAR, BLOB and hexadecimal literals hold a buffer; the cell owns
//    it exactly when byte 7 is 1, and then it comes from the general heap
//    (malloc) and is released by whatever overwrites or clears the cell;
//  - buffers taken from a pool are never owned by a cell (byte 7 stays 0);
//    they die with the pool;
//  - a cell that refers to text held elsewhere has byte 7 = 0 and must not
//    outlive the holder of that text; JSON values never own their text.
//
// Copies that need memory take it from a pool: any type with
// `void* Alloc(size_t)` returning nullptr when exhausted (the arena pools).
//
// A whole new value is made with a builder of fresh_cells.h and put into a
// cell with ReplaceValue. The setters below change a value in place on the
// hot paths: they release an owned buffer first and keep the bytes that the
// new value does not use.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

void SetValueNull(ValueCell& cell);
void SetValueInt(ValueCell& cell, int32_t v);
void SetValueBigint(ValueCell& cell, int64_t v);
// The cell takes over a malloc'ed buffer; a null pointer makes it NULL.
void SetTextValue(ValueCell& cell, char* heap_text, uint32_t length);
// Refers to bytes held elsewhere (not owned).
void SetBlobValue(ValueCell& cell, const void* bytes, uint32_t length);

// ReleaseBuffer on the second cell, then on the first.
void ReleaseValuePair(ValueCell* pair);

// An array of cells whose storage carries a 32-bit element count in front of
// the first cell.
struct ValueArray {
  uint32_t owns;
  int32_t count;
  ValueCell* cells;

  // Allocates count zeroed cells owned by the array; false when out of memory.
  bool Allocate(int32_t n);
  // Clears and releases every cell and the storage (when owned).
  void Free();
};
// Clears each cell of the array; the storage stays.
void FreeValueCellArray(ValueArray& array);

// Copies into a new heap buffer owned by the destination what the source
// owns; otherwise refers to the same text. Out of memory leaves NULL.
void DuplicateValue(ValueCell& destination, const ValueCell& source);

inline constexpr uint8_t kStorageFixed = 1;
inline constexpr uint8_t kStorageVariable = 2;
inline constexpr uint8_t kStorageNull = 5;
uint8_t GetTypeStorageClass(ValueType type);

namespace value_detail {
// What every setter does first: an owned buffer of the old value is
// released, and an old text value loses its pointer and length.
void DropOldText(ValueCell& cell);
// The part of CopyValue that needs no memory; returns true when the source
// is text or bytes whose owned buffer still has to be copied.
bool CopyValueShallow(ValueCell& destination, const ValueCell& source);
}  // namespace value_detail

// Copies a value into an existing cell; text and bytes that the source owns
// are copied into memory from the pool (never owned by the destination).
// When the pool is exhausted the destination is left NULL.
template <typename Pool>
void CopyValue(ValueCell& destination, Pool& pool, const ValueCell& source) {
  if (!value_detail::CopyValueShallow(destination, source)) return;
  void* copy = pool.Alloc(source.length);
  if (copy == nullptr) {
    SetValueNull(destination);
    return;
  }
  std::memcpy(copy, source.Text(), source.length);
  destination.StoreText(static_cast<const char*>(copy));
}

// Copies a value into a routine-variable or hash-key cell that keeps a reusable
// buffer from the pool across rows; its capacity is kept in bytes 20-23 (at
// least 100). Returns kOk, or kOutOfMemory when the pool is exhausted (the
// destination then stays as it was).
template <typename Pool>
[[nodiscard]] int32_t AssignValueBuffered(ValueCell& destination, Pool& pool, const ValueCell& source) {
  if (source.type != ValueType::Varchar && source.type != ValueType::Blob) {
    CopyValue(destination, pool, source);
    destination.capacity = 0;
    return kOk;
  }
  const bool text = source.type == ValueType::Varchar;
  // The kept buffer is reused only while the destination still points at it.
  char* buffer = nullptr;
  uint32_t capacity = 0;
  if (destination.capacity >= kKeptBufferSize && !destination.OwnsBuffer() &&
      ValueCell::HoldsBuffer(destination.type) && destination.Text() != nullptr) {
    buffer = destination.MutableText();
    capacity = destination.capacity;
  }
  if (buffer == nullptr || capacity < source.length) {
    capacity = source.length > kKeptBufferSize ? source.length : kKeptBufferSize;
    buffer = static_cast<char*>(pool.Alloc(capacity));
    if (buffer == nullptr) return kOutOfMemory;
  }
  if (source.length > 0) std::memcpy(buffer, source.Text(), source.length);
  if (text) {
    destination.SetStringRef(buffer, source.length, 0);
  } else {
    destination.Clear();
    destination.type = ValueType::Blob;
    destination.owner = 0;
    destination.StoreText(buffer);
    destination.length = source.length;
  }
  destination.capacity = capacity;
  return kOk;
}

}  // namespace trelun
