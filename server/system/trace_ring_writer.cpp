#include "server/system/trace_ring_writer.h"

#include <cstring>
#include <span>

#include "core/log/trace_file.h"
#include "core/messages/log_entries.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace trelun {
namespace {

constexpr size_t kRingPrefixCapacity = 512;

std::span<const std::byte> BytesOf(const char* text, size_t length) {
  return {reinterpret_cast<const std::byte*>(text), length};
}

}  // namespace

TraceRingWriter::TraceRingWriter(formats::LogRingView ring, platform::NamedEvent* event, LockPair& lock,
                                 const TraceLevelSource* levels, TraceRingOptions options)
    : ring_(ring), bounds_(ring.Bounds()), event_(event), lock_(lock), levels_(levels), options_(options) {
  if (options_.file_writer == nullptr) options_.file_writer = WriteTraceToFile;
}

bool TraceRingWriter::Accepts(int32_t level) const {
  int32_t limit = kTraceLevelWithoutHeader;
  if (levels_ != nullptr && levels_->TraceLevel(&limit)) return level <= limit;
  return level <= kTraceLevelWithoutHeader;
}

void TraceRingWriter::ToFile(LogEntry notice, const char* name, uint32_t thread_id, int32_t level, MessageCode code,
                             const char* text) const {
  options_.file_writer(name, 0, notice.level, notice.code, notice.chinese);
  options_.file_writer(name, thread_id, level, code, text);
}

int32_t TraceRingWriter::WriteEntry(const char* name, uint32_t thread_id, int32_t level, MessageCode code,
                                    const char* text) {
  if (thread_id == 0) thread_id = platform::CurrentThreadId();
  if (text == nullptr) text = "";
  const size_t text_length = std::strlen(text);
  if (text_length > static_cast<size_t>(bounds_.total / 2)) {
    // The notices are fixed Chinese texts, whatever the language setting.
    ToFile(kLogTraceEntryTooLarge, name, thread_id, level, code, text);
    return 1;
  }
  char prefix[kRingPrefixCapacity];
  const size_t prefix_length =
      FormatTracePrefix(prefix, sizeof prefix, platform::LocalDateTimeNow(), thread_id, level, code, name);
  EnterLockPair(lock_);
  for (uint32_t attempt = 0; attempt < options_.attempts; ++attempt) {
    const formats::EntryPlacement placement = formats::TryAppendTraceEntry(
        ring_, bounds_, {BytesOf(prefix, prefix_length), BytesOf(text, text_length)});
    if (placement.copy.signal || !placement.fits || level <= kTraceLevelWakesReader) event_->Set();
    if (placement.fits) {
      LeaveLockPair(lock_);
      return 1;
    }
    platform::SleepMs(options_.retry_ms);
  }
  LeaveLockPair(lock_);
  ToFile(kLogTraceRingFull, name, thread_id, level, code, text);
  return 0;
}

}  // namespace trelun
