#pragma once
// A data file read and written at given positions: system and data files,
// block files, redo and backup files. Every read and write moves exactly the
// bytes asked for or reports why not (platform/exact_transfer.h): short
// transfers go on, EINTR is repeated, a failing call is tried three times.
// New files are owner-only (0600); descriptors are close-on-exec. Errors are
// errno values (0 = done); SystemErrorText gives their text. Nothing throws.
#include <cstddef>
#include <cstdint>
#include <string>

namespace trelun::platform {

enum class FileAccess { kReadOnly, kReadWrite };

// Position, size and memory of a transfer that may bypass the page cache.
inline constexpr size_t kDirectTransferAlignment = 4096;

enum class FileCreation {
  kOpenExisting,    // ENOENT when missing
  kCreateIfMissing, // an existing file keeps its content
  kCreateNew,       // EEXIST when the name is taken
};

class File {
 public:
  File() = default;
  ~File() { Close(); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path (closing a file opened before). A new file gets mode, and
  // kCreate* needs kReadWrite (EINVAL otherwise).
  [[nodiscard]] int Open(const std::string& path, FileAccess access,
                         FileCreation creation = FileCreation::kOpenExisting, unsigned mode = 0600);
  void Close();
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Exactly size bytes from offset; ENODATA when the file ends first.
  [[nodiscard]] int ReadAt(uint64_t offset, void* buffer, size_t size) const;
  // Exactly size bytes at offset, the file growing as needed.
  [[nodiscard]] int WriteAt(uint64_t offset, const void* data, size_t size);
  // The written data (not every attribute) on the disk: fdatasync.
  [[nodiscard]] int SyncData();
  [[nodiscard]] int ReadSize(uint64_t* size) const;
  // Grows the file with zeros or cuts it to size.
  [[nodiscard]] int SetSize(uint64_t size);
  // Takes disk space for length bytes from offset (zeros where the file
  // grows): fallocate. EOPNOTSUPP where the file system cannot; ENOSPC when
  // the disk is full.
  [[nodiscard]] int Allocate(uint64_t offset, uint64_t length);

  // The switch for unbuffered transfers: opens a second descriptor of the
  // file with O_DIRECT, through which every later transfer whose position,
  // size and memory address are multiples of kDirectTransferAlignment goes;
  // other transfers keep the page cache. Returns 0 or the errno value
  // (EINVAL where the file system has no O_DIRECT), the file staying usable
  // without the switch.
  [[nodiscard]] int EnableDirect();
  bool direct() const { return direct_fd_ >= 0; }

 private:
  int DescriptorFor(uint64_t offset, const void* memory, size_t size) const;

  int fd_ = -1;
  int direct_fd_ = -1;
  std::string path_;
};

}  // namespace trelun::platform
