#pragma once
// A short text one thread publishes for others to copy while it may change
// it again: what a session is running, read by the process list and by the
// deadlock check of another session. The owner writes without waiting; a
// reader copies under the sequence version and tries again when the owner
// changed the text meanwhile, so it never sees a mix of two texts. The bytes
// live in atomic words, so a copy that races a change reads old or new
// bytes (and is then refused), never undefined ones.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/sync/seq_version.h"

namespace trelun {

class PublishedText {
 public:
  // Longer texts are cut at this many bytes, on a whole UTF-8 character.
  static constexpr size_t kCapacity = 1024;

  // Owner side.
  void Publish(std::string_view text);
  void Clear();

  // Reader side: copies the text into `out` and returns its length, or -1
  // when there is none or the owner kept changing it through every try.
  int64_t CopyTo(char (&out)[kCapacity]) const;

 private:
  static constexpr size_t kWords = kCapacity / sizeof(uint64_t);
  static_assert(kCapacity % sizeof(uint64_t) == 0);

  SeqVersion version_;
  std::atomic<int64_t> length_{-1};  // -1: nothing published
  std::atomic<uint64_t> words_[kWords] = {};
};

}  // namespace trelun
