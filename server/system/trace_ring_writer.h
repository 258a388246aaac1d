#pragma once
// The log call's writer into the trace ring: each entry (its line prefix,
// then the text) goes in whole, wrapping at the end of the data area where
// the ring's rule allows, and only then is nWritePos stored. The reader is
// woken when the ring passes half full, the writer is blocked, or the
// entry is of kTraceLevelWakesReader or more important. An entry
// longer than half the ring, or one the ring cannot take within the retry
// bound, goes to the service log file after a notice saying why, so no
// entry is lost silently. The writer allocates nothing: the prefix is built
// on the stack and copied in at most three pieces.
#include <atomic>
#include <cstdint>

#include "core/locks/lock_pair.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/log_ring_view.h"
#include "platform/named_event.h"

namespace trelun {

using TraceFileWriter = void (*)(const char* name, uint32_t thread_id, int32_t level, MessageCode code,
                                 const char* text);

// Codes of the notices that precede an entry sent to the file instead.
inline constexpr MessageCode kTraceEntryTooLargeCode = kLogTraceEntryTooLarge.code;
inline constexpr MessageCode kTraceRingFullCode = kLogTraceRingFull.code;
// Without a system-file header (parameter 6 unknown) levels up to this pass.
inline constexpr int32_t kTraceLevelWithoutHeader = 10;
// Entries of this level and more important ones (failures, what a start
// recovered) wake the reader at once: the reader otherwise takes the ring
// only every few seconds, and a kill of both services in between would
// lose exactly the lines that tell what happened.
inline constexpr int32_t kTraceLevelWakesReader = 1;

struct TraceRingOptions {
  uint32_t attempts = 1000;  // tries while the ring is full
  uint32_t retry_ms = 1;     // pause between them
  TraceFileWriter file_writer = nullptr;  // null: WriteTraceToFile
};

// What the level filter needs: parameter 6 while a system-file header is
// attached.
class TraceLevelSource {
 public:
  virtual ~TraceLevelSource() = default;
  // False when there is no header; else *level is parameter 6.
  virtual bool TraceLevel(int32_t* level) const = 0;
};

class TraceRingWriter final : public TraceRing {
 public:
  // The ring's bounds must be usable for its mapping (LooksLike checked
  // them at attach); `lock` serialises the writers of this ring.
  TraceRingWriter(formats::LogRingView ring, platform::NamedEvent* event, LockPair& lock,
                  const TraceLevelSource* levels, TraceRingOptions options);

  bool Accepts(int32_t level) const override;
  void Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) override {
    (void)WriteEntry(name, thread_id, level, code, text);  // 0 or 1, the entry is written either way
  }
  // 1 when the entry went into the ring, or to the file because it is
  // larger than half the ring; 0 when the ring stayed full and the entry
  // went to the file.
  int32_t WriteEntry(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text);

 private:
  void ToFile(LogEntry notice, const char* name, uint32_t thread_id, int32_t level,
              MessageCode code, const char* text) const;

  formats::LogRingView ring_;
  formats::RingBounds bounds_;
  platform::NamedEvent* event_;
  LockPair& lock_;
  const TraceLevelSource* levels_;
  TraceRingOptions options_;
};

}  // namespace trelun
