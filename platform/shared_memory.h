#pragma once
// A named region of memory shared by the processes of one instance.
//
//   SharedMemory status;
//   bool created = false;
//   if (int rc = status.CreateOrOpen("Global\\StorageMemFile", 0x40400, &created); rc != 0) ...
//
// A new region is zero-filled. Errors are errno values; nothing throws.
#include <cstddef>
#include <span>
#include <string_view>

#include "platform/mapped_object.h"

namespace trelun::platform {

class SharedMemory {
 public:
  // Opens the named region or creates it with `size` zero bytes (mode 0600).
  // An existing smaller region is grown to `size`; a larger one is mapped
  // whole, so size() may exceed the request. Returns 0, EINVAL (bad name or
  // zero size), EACCES (instance folder not private) or another errno value.
  [[nodiscard]] int CreateOrOpen(std::string_view name, size_t size, bool* created = nullptr);
  // The same, but a new region begins with `initial` (zero after it) from
  // the moment another process can open it: a header written here is never
  // seen half-made or missing. An existing region is left as it is.
  // EINVAL also when `initial` is larger than `size`.
  [[nodiscard]] int CreateOrOpen(std::string_view name, size_t size, std::span<const std::byte> initial,
                                 bool* created = nullptr);
  // Opens an existing region with the size its creator gave; ENOENT when
  // it does not exist (yet).
  [[nodiscard]] int Open(std::string_view name);
  // Unmaps the region; the region itself lives on for the other processes.
  void Close() { mapping_.Close(); }

  bool is_open() const { return mapping_.is_open(); }
  void* data() const { return mapping_.data(); }
  size_t size() const { return mapping_.size(); }

 private:
  MappedObject mapping_;
};

// Removes the named region, so that the next CreateOrOpen creates it
// afresh; processes that have it mapped keep their mapping. 0 when it is
// gone (also when it never existed), else the errno value.
[[nodiscard]] int RemoveSharedMemory(std::string_view name);

}  // namespace trelun::platform
