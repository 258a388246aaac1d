#pragma once
// A file that entries are appended to, such as a log. Opened with O_APPEND,
// so every entry lands at the end even when other processes append to the
// same file, and each entry goes out in one write where the kernel allows,
// so entries of different writers do not interleave. Created owner-only
// when missing. Errors are errno values (0 = done); nothing throws.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace trelun::platform {

class AppendFile {
 public:
  // Most parts one Append takes.
  static constexpr size_t kMaxParts = 8;

  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens (creating with mode when missing) and closes a file opened before.
  [[nodiscard]] int Open(const std::string& path, unsigned mode = 0600);
  void Close();
  bool is_open() const { return fd_ >= 0; }

  // The file's size when opened plus the bytes appended through this object.
  uint64_t size() const { return size_; }

  // Appends the parts one after another (a partial write goes on where it
  // stopped). EINVAL for more than kMaxParts parts, EBADF when not open.
  [[nodiscard]] int Append(std::initializer_list<std::string_view> parts);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace trelun::platform
