#pragma once
// What a reader hands the rollback zone: the check value the image must
// carry, the version stamp of the image returned, and a scratch area the
// image's bytes are copied into. The area grows only when an image does not
// fit, so a reader that is reused allocates nothing per row.
#include <cstdint>
#include <memory>

namespace trelun {

class RollbackReader {
 public:
  uint16_t check_value = 0;   // the record slot's check value
  int64_t version_stamp = 0;  // out: the version stamp of the image returned
  int64_t version_row = 0;    // out: the DataID the version returned was saved under

  // Room for `needed` bytes: 0, or 3 when memory cannot be had. A too small
  // area is replaced by one of ((needed + 1152) rounded down to 1 KiB) - 32.
  [[nodiscard]] int32_t Reserve(int64_t needed);
  uint8_t* scratch() const { return scratch_.get(); }
  int64_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<uint8_t[]> scratch_;
  int64_t capacity_ = 0;
};

}  // namespace trelun
