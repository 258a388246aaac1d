#pragma once
// Where the trace drain writes: a log file, or (for measurements) memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/append_file.h"

namespace trelun::storage_service {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // Opens the named file for appending (never truncating it); 0 or errno.
  virtual int Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual bool is_open() const = 0;
  // Appends the bytes whole; 0 or errno.
  virtual int Append(std::span<const std::byte> bytes) = 0;
  // Bytes in the file: what it held when opened plus what was appended.
  virtual uint64_t size() const = 0;
};

// A log file, owner-only, opened for appending: a second file named in the
// same second as an earlier one continues it instead of truncating it.
class TraceFileSink final : public TraceSink {
 public:
  int Open(const std::string& path) override { return file_.Open(path); }
  void Close() override { file_.Close(); }
  bool is_open() const override { return file_.is_open(); }
  int Append(std::span<const std::byte> bytes) override {
    return file_.Append({std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())});
  }
  uint64_t size() const override { return file_.size(); }

 private:
  platform::AppendFile file_;
};

// A sink that copies what it is given into a fixed scratch area, over and
// over, and counts it: the drain's own cost without the file system's, for
// measurements, and a sink for code that reads hostile rings.
class MemoryTraceSink final : public TraceSink {
 public:
  explicit MemoryTraceSink(size_t scratch_size = 1 << 20) : scratch_(scratch_size) {}
  int Open(const std::string&) override {
    open_ = true;
    return 0;
  }
  void Close() override { open_ = false; }
  bool is_open() const override { return open_; }
  int Append(std::span<const std::byte> bytes) override;
  uint64_t size() const override { return size_; }

 private:
  std::vector<std::byte> scratch_;
  size_t at_ = 0;
  uint64_t size_ = 0;
  bool open_ = false;
};

}  // namespace trelun::storage_service
