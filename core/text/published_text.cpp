#include "core/text/published_text.h"

#include <algorithm>
#include <cstring>

#include "core/text/utf8_cut.h"

namespace trelun {
namespace {

// A reader gives up after this many changes seen during its copy: the
// owner runs one statement after another faster than the copy reads.
constexpr int kCopyTries = 64;

}  // namespace

void PublishedText::Publish(std::string_view text) {
  const size_t length = WholeCharacterPrefix(text, kCapacity);
  version_.WriteBegin();
  for (size_t offset = 0; offset < length; offset += sizeof(uint64_t)) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, text.data() + offset, std::min(sizeof bytes, length - offset));
    words_[offset / sizeof(uint64_t)].store(bytes, std::memory_order_relaxed);
  }
  length_.store(static_cast<int64_t>(length), std::memory_order_relaxed);
  version_.WriteEnd();
}

void PublishedText::Clear() {
  version_.WriteBegin();
  length_.store(-1, std::memory_order_relaxed);
  version_.WriteEnd();
}

int64_t PublishedText::CopyTo(char (&out)[kCapacity]) const {
  for (int attempt = 0; attempt < kCopyTries; ++attempt) {
    const uint32_t start = version_.ReadBegin();
    const int64_t length = length_.load(std::memory_order_relaxed);
    // A length torn by a change is refused below; until then it only bounds the copy.
    const size_t copied = std::min(length < 0 ? size_t{0} : static_cast<size_t>(length), kCapacity);
    for (size_t offset = 0; offset < copied; offset += sizeof(uint64_t)) {
      const uint64_t bytes = words_[offset / sizeof(uint64_t)].load(std::memory_order_relaxed);
      std::memcpy(out + offset, &bytes, std::min(sizeof bytes, copied - offset));
    }
    if (version_.ReadValid(start)) return length;
  }
  return -1;
}

}  // namespace trelun
