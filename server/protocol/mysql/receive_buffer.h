#pragma once
// A byte buffer for received data that grows without clearing what it adds:
// the bytes are written by the receive right after, so zeroing them first
// would only cost time (a frame may announce 16 MiB). Growth that the
// allocator refuses is reported, never thrown.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace trelun::mysql {

class ReceiveBuffer {
 public:
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t capacity() const { return capacity_; }

  // Room for at least size bytes, keeping the first `keep` bytes; false when
  // the memory is not to be had (the buffer is then unchanged).
  [[nodiscard]] bool Reserve(size_t size, size_t keep = 0);
  // Gives back a buffer above `kept` bytes.
  void ShrinkTo(size_t kept);

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
};

}  // namespace trelun::mysql
