#pragma once
// A file of the instance's tmpfs folder mapped shared into this process: the
// storage under shared memory, named events and named semaphores.
//
// A new file is built complete (sized, its first bytes written) before it
// gets its name, so another process never sees a half-made object: whoever
// opens the name finds either nothing or the finished file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace trelun::platform {

class MappedObject {
 public:
  MappedObject() = default;
  ~MappedObject() { Close(); }
  MappedObject(MappedObject&& other) noexcept;
  MappedObject& operator=(MappedObject&& other) noexcept;
  MappedObject(const MappedObject&) = delete;
  MappedObject& operator=(const MappedObject&) = delete;

  // Opens the file at path, or creates it (mode 0600) with `size` bytes that
  // begin with `initial` and are zero after it. An existing smaller file is
  // grown to `size`, never shrunk; the whole file is mapped. *created (when
  // given) tells whether this call made the file. Returns 0 or an errno value
  // (EINVAL for a zero size or an initial image larger than size, ENOSPC when
  // the tmpfs is full).
  [[nodiscard]] int CreateOrOpen(const std::string& path, size_t size, std::span<const std::byte> initial,
                                 bool* created = nullptr);
  // Opens and maps an existing file; ENOENT when there is none.
  [[nodiscard]] int Open(const std::string& path);
  void Close();
  // Keeps the mapping only when it holds at least minimum_size bytes and
  // begins with the 32-bit tag of the expected kind of object; else closes
  // it and returns EINVAL.
  [[nodiscard]] int RequireTag(uint32_t tag, size_t minimum_size);

  bool is_open() const { return data_ != nullptr; }
  std::byte* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  [[nodiscard]] int MapWhole(int fd, size_t minimum_size);

  std::byte* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace trelun::platform
