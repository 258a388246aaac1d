/*
 * Publishes one progress record that many threads may write and read. Writers queue on a mutex and
 * bracket their stores with the version counter; readers take no lock and copy again if a write
 * overlapped. The fields are atomics, so a read that races a write is discarded and is not
 * undefined behaviour.
 */
#include "server/system/sessions/server_progress.h"

#include <cstring>

namespace trelun {

size_t Utf8PrefixLength(const char* text, size_t limit) {
  // Looks one byte past the limit, to tell a text that just fits from one that must be cut.
  size_t length = strnlen(text, limit + 1);
  if (length <= limit) return length;
  // Step back over continuation bytes to the start of the character cut.
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // With limit 4 and three ASCII letters before a two-byte character, text[4] is a continuation
  // byte, so the cut moves back to 3 and drops the whole character.
  return cut;
}

void ServerProgress::Start(const char* title, uint32_t total, uint32_t position, uint64_t now) {
  // The zeroed buffer terminates the title and blanks what a longer earlier title left; a null
  // title becomes empty.
  char bytes[kProgressTitleBytes] = {};
  if (title != nullptr) std::memcpy(bytes, title, Utf8PrefixLength(title, kProgressTitleBytes - 1));
  std::lock_guard<std::mutex> hold(writers_);
  version_.WriteBegin();
  for (size_t i = 0; i < kWords; ++i) {
    uint64_t word;
    std::memcpy(&word, bytes + i * 8, 8);
    title_[i].store(word, std::memory_order_relaxed);
  }
  total_.store(total, std::memory_order_relaxed);
  position_.store(position, std::memory_order_relaxed);
  reported_at_.store(now, std::memory_order_relaxed);
  version_.WriteEnd();
}

void ServerProgress::Advance(uint32_t position, uint64_t now) {
  std::lock_guard<std::mutex> hold(writers_);
  version_.WriteBegin();
  position_.store(position, std::memory_order_relaxed);
  reported_at_.store(now, std::memory_order_relaxed);
  version_.WriteEnd();
}

// Title, position and total keep their last values, so a reader must check reported_at before
// using them.
void ServerProgress::End() {
  std::lock_guard<std::mutex> hold(writers_);
  version_.WriteBegin();
  reported_at_.store(0, std::memory_order_relaxed);
  version_.WriteEnd();
}

ProgressReading ServerProgress::Read() const {
  ProgressReading reading;
  for (;;) {
    uint32_t start = version_.ReadBegin();
    for (size_t i = 0; i < kWords; ++i) {
      uint64_t word = title_[i].load(std::memory_order_relaxed);
      std::memcpy(reading.title + i * 8, &word, 8);
    }
    reading.position = position_.load(std::memory_order_relaxed);
    reading.total = total_.load(std::memory_order_relaxed);
    reading.reported_at = reported_at_.load(std::memory_order_relaxed);
    if (version_.ReadValid(start)) return reading;
  }
}

ServerProgress& GetServerProgress() {
  static ServerProgress progress;
  return progress;
}

}  // namespace trelun
