#pragma once
// The server-wide record of the long operation in progress (a table
// rewrite, an auto-increment rebuild, a statement reporting progress to
// its client): a title, the position and total, and the file time of the
// last report (0 when nothing runs). Writers may come from any thread and
// the last one wins; readers take a consistent copy without a lock, so a
// title is never seen half written.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/sync/seq_version.h"

namespace trelun {

inline constexpr size_t kProgressTitleBytes = 80;

struct ProgressReading {
  char title[kProgressTitleBytes] = {};
  uint32_t position = 0;
  uint32_t total = 0;
  uint64_t reported_at = 0;
};

// The longest prefix of `text` of at most `limit` bytes that ends at a
// character boundary of UTF-8.
size_t Utf8PrefixLength(const char* text, size_t limit);

class ServerProgress {
 public:
  // A new title (cut at a character boundary to fit with its NUL).
  void Start(const char* title, uint32_t total, uint32_t position, uint64_t now);
  void Advance(uint32_t position, uint64_t now);
  // Nothing runs any more.
  void End();
  ProgressReading Read() const;

 private:
  static constexpr size_t kWords = kProgressTitleBytes / 8;

  std::mutex writers_;
  SeqVersion version_;
  std::atomic<uint64_t> title_[kWords] = {};
  std::atomic<uint32_t> position_{0};
  std::atomic<uint32_t> total_{0};
  std::atomic<uint64_t> reported_at_{0};
};

// The process's one record.
ServerProgress& GetServerProgress();

}  // namespace trelun
