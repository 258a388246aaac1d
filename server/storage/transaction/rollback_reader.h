#pragma once
// What a reader hands the rollback zone: the check value the image must
// carry, the version stamp of the image returned, and a scratch area the
// image's bytes are copied into. The area grows only when an image does not
// fit, so a reader that is reused allocates nothing per row; the smallest
// area lives in the reader itself, so that a reader made for a statement
// (or a single read) and rows of a common length take no heap room.
#include <cstdint>
#include <memory>

namespace trelun {

class RollbackReader {
 public:
  // The smallest area Reserve makes; it lives in the reader.
  static constexpr int64_t kInlineRoom = 1024 - 32;

  RollbackReader() {}  // the inline area is not cleared: it is written before it is read

  uint16_t check_value = 0;   // the record slot's check value
  int64_t version_stamp = 0;  // out: the version stamp of the image returned
  int64_t version_row = 0;    // out: the DataID the version returned was saved under

  // Room for `needed` bytes: 0, or 3 when memory cannot be had. A too small
  // area is replaced by one of ((needed + 1152) rounded down to 1 KiB) - 32.
  [[nodiscard]] int32_t Reserve(int64_t needed);
  // Null before the first Reserve.
  uint8_t* scratch() { return scratch_ ? scratch_.get() : capacity_ > 0 ? inline_ : nullptr; }
  int64_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> scratch_;  // null while the area is inline_
  int64_t capacity_ = 0;
  uint8_t inline_[kInlineRoom];
};

}  // namespace trelun
