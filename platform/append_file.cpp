#include "platform/append_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/descriptor.h"

namespace trelun::platform {

AppendFile::~AppendFile() { Close(); }

int AppendFile::Open(const std::string& path, unsigned mode) {
  Close();
  fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, mode);
  if (fd_ < 0) return errno;
  struct stat st;
  size_ = fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return 0;
}

void AppendFile::Close() {
  CloseDescriptor(fd_);
  fd_ = -1;
  size_ = 0;
}

int AppendFile::Append(std::initializer_list<std::string_view> parts) {
  if (fd_ < 0) return EBADF;
  if (parts.size() > kMaxParts) return EINVAL;
  iovec pieces[kMaxParts];
  int count = 0;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    pieces[count++] = iovec{const_cast<char*>(part.data()), part.size()};
  }
  iovec* next = pieces;
  while (count > 0) {
    ssize_t n = writev(fd_, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    size_ += static_cast<uint64_t>(n);
    auto left = static_cast<size_t>(n);
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return 0;
}

}  // namespace trelun::platform
