/*
 * Keeps a file open on a buffered descriptor and, once EnableDirect has succeeded, on a second one
 * opened with O_DIRECT. Reads and writes pick one of them in DescriptorFor and hand the whole
 * transfer to TransferExact; syncing and sizing use the buffered one. The value -1 marks a
 * descriptor that is not open: file operations then answer EBADF, and a move leaves it in the
 * source so that each descriptor keeps one owner.
 */
#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/descriptor.h"
#include "platform/exact_transfer.h"

namespace trelun::platform {
namespace {

ssize_t ReadCall(int fd, void* buffer, size_t size, off_t offset) { return pread(fd, buffer, size, offset); }

ssize_t WriteCall(int fd, void* buffer, size_t size, off_t offset) { return pwrite(fd, buffer, size, offset); }

int OpenFlags(FileAccess access, FileCreation creation) {
  int flags = O_CLOEXEC | (access == FileAccess::kReadWrite ? O_RDWR : O_RDONLY);
  switch (creation) {
    case FileCreation::kOpenExisting:
      break;
    case FileCreation::kCreateIfMissing:
      flags |= O_CREAT;
      break;
    case FileCreation::kCreateNew:
      // O_EXCL makes the test for the name and the creation one step, so two processes cannot both
      // create the file.
      flags |= O_CREAT | O_EXCL;
      break;
  }
  return flags;
}

}  // namespace

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), direct_fd_(std::exchange(other.direct_fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the descriptors it is meant to keep.
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    direct_fd_ = std::exchange(other.direct_fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int File::Open(const std::string& path, FileAccess access, FileCreation creation, unsigned mode) {
  // Runs before the argument check, so a refused or failed Open leaves the object closed with an
  // empty path.
  Close();
  if (creation != FileCreation::kOpenExisting && access != FileAccess::kReadWrite) return EINVAL;
  int fd;
  do {
    fd = open(path.c_str(), OpenFlags(access, creation), mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  return 0;
}

void File::Close() {
  if (fd_ >= 0) CloseDescriptor(fd_);
  if (direct_fd_ >= 0) CloseDescriptor(direct_fd_);
  fd_ = -1;
  direct_fd_ = -1;
  path_.clear();
}

int File::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  if (fd_ < 0) return EBADF;
  return TransferExact(DescriptorFor(offset, buffer, size), buffer, size, offset, TransferDirection::kRead, ReadCall);
}

int File::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0) return EBADF;
  // pwrite does not change the bytes; the cast only lets one transfer loop serve both ways.
  return TransferExact(DescriptorFor(offset, data, size), const_cast<void*>(data), size, offset,
                       TransferDirection::kWrite, WriteCall);
}

int File::EnableDirect() {
  if (fd_ < 0) return EBADF;
  if (direct_fd_ >= 0) return 0;
  // The object does not store its access mode, so it is read back from the open descriptor.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0) return errno;
  const int access = flags & O_ACCMODE;
  int fd;
  do {
    fd = open(path_.c_str(), access | O_DIRECT | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  direct_fd_ = fd;
  return 0;
}

// With direct transfers on, 4096 bytes at offset 8192 from an aligned buffer bypass the page
// cache, while 512 bytes at the same place use the buffered descriptor.
int File::DescriptorFor(uint64_t offset, const void* memory, size_t size) const {
  const auto address = reinterpret_cast<uintptr_t>(memory);
  const bool aligned = offset % kDirectTransferAlignment == 0 && size % kDirectTransferAlignment == 0 &&
                       address % kDirectTransferAlignment == 0;
  return direct_fd_ >= 0 && aligned ? direct_fd_ : fd_;
}

int File::SyncData() {
  if (fd_ < 0) return EBADF;
  while (fdatasync(fd_) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int File::ReadSize(uint64_t* size) const {
  if (fd_ < 0) return EBADF;
  struct stat st;
  if (fstat(fd_, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int File::SetSize(uint64_t size) {
  if (fd_ < 0) return EBADF;
  // off_t is signed: a larger size would turn negative in the cast below.
  if (size > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return EOVERFLOW;
  while (ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int File::Allocate(uint64_t offset, uint64_t length) {
  if (fd_ < 0) return EBADF;
  if (offset + length > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return EOVERFLOW;
  // Mode 0 also raises the file size when the range ends beyond it.
  while (fallocate(fd_, 0, static_cast<off_t>(offset), static_cast<off_t>(length)) != 0) {
    // A missing system call is reported like a missing file system feature, so callers test one
    // value.
    if (errno == ENOSYS) return EOPNOTSUPP;
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace trelun::platform
