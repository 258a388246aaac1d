/*
 * Turns a log call into one finished text and hands it to the attached ring or, without one, to
 * the log file. The variadic forms funnel into TraceV, which filters by level before it formats;
 * TraceText skips the formatting but keeps the filter and the routing. Ring and parameter reader
 * are published with release and read with acquire, so a thread that sees the pointer also sees
 * what was set up before its installation.
 */
#include "core/log/trace.h"

#include <atomic>
#include <cstdio>

#include "core/log/trace_file.h"
#include "core/messages/log_entries.h"

namespace trelun {
namespace {

std::atomic<TraceRing*> trace_ring{nullptr};
std::atomic<SystemParameterReader> parameter_reader{nullptr};

// A message logged while the thread is already formatting one (from a ring
// writer, say) gets a small buffer of its own.
constexpr size_t kNestedMessageLimit = 1023;

// Routes one formatted message: to the ring when one is attached, else to
// the file.
void Route(TraceRing* ring, const char* name, int32_t level, MessageCode code, uint32_t thread_id,
           const char* text) {
  if (ring == nullptr) {
    WriteTraceToFile(name, thread_id, level, code, text);
  } else {
    ring->Write(name, thread_id, level, code, text);
  }
}

}  // namespace

void InstallTraceRing(TraceRing* ring) { trace_ring.store(ring, std::memory_order_release); }

void TraceV(const char* name, int32_t level, MessageCode code, uint32_t thread_id, const char* format,
            va_list args) {
  // Loaded once, so the level check and the write use the same ring even when another thread swaps
  // it in between.
  TraceRing* ring = trace_ring.load(std::memory_order_acquire);
  if (ring != nullptr && !ring->Accepts(level)) return;
  // One buffer per thread rather than 20 KB on every caller's stack.
  thread_local char message[kTraceMessageLimit + 1];
  thread_local bool formatting = false;
  if (formatting) {
    char nested[kNestedMessageLimit + 1];
    std::vsnprintf(nested, sizeof nested, format, args);
    Route(ring, name, level, code, thread_id, nested);
    return;
  }
  // Stays set through Route: a writer that logs in turn would otherwise overwrite message while
  // its text is still being read.
  formatting = true;
  std::vsnprintf(message, sizeof message, format, args);
  Route(ring, name, level, code, thread_id, message);
  formatting = false;
}

void Trace(const char* name, int32_t level, MessageCode code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Id 0 reaches a ring unchanged; the file writer puts the calling thread's id in its place.
  TraceV(name, level, code, 0, format, args);
  va_end(args);
}

void TraceForThread(const char* name, int32_t level, MessageCode code, uint32_t thread_id, const char* format,
                    ...) {
  va_list args;
  va_start(args, format);
  TraceV(name, level, code, thread_id, format, args);
  va_end(args);
}

void TraceText(const char* name, int32_t level, MessageCode code, const char* text) {
  TraceRing* ring = trace_ring.load(std::memory_order_acquire);
  if (ring != nullptr && !ring->Accepts(level)) return;
  // The text is not cut to kTraceMessageLimit here, and a percent sign in it stays literal.
  Route(ring, name, level, code, 0, text);
}

void Trace(const char* name, LogEntry entry, ...) {
  va_list args;
  va_start(args, entry);
  TraceV(name, entry.level, entry.code, 0, LocalText(entry), args);
  va_end(args);
}

void TraceForThread(const char* name, LogEntry entry, uint32_t thread_id, ...) {
  va_list args;
  // va_start must name the last parameter before the ellipsis, here thread_id and not entry.
  va_start(args, thread_id);
  TraceV(name, entry.level, entry.code, thread_id, LocalText(entry), args);
  va_end(args);
}

void TraceText(const char* name, LogEntry entry) { TraceText(name, entry.level, entry.code, LocalText(entry)); }

void InstallSystemParameterReader(SystemParameterReader reader) {
  parameter_reader.store(reader, std::memory_order_release);
}

uint32_t GetSystemParameterValue(int32_t type) {
  SystemParameterReader reader = parameter_reader.load(std::memory_order_acquire);
  if (reader != nullptr) return reader(type);
  Trace("GetSystemParameterValue", kLogCouldNotGetSystemParameter, type);
  return 0;
}

}  // namespace trelun
