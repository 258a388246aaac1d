#pragma once
// The log call. Every failure and notable event goes through Trace with the
// name of the operation that logs and its entry of core/messages/
// log_entries.tsv (log_entries.h), which gives the level (smaller is more
// important), the message code and the printf-style text, chosen in the
// current language. Until the system manager attaches the persistence service's
// trace ring, every message goes to the service's own log file, whatever its
// level; afterwards the ring decides which levels it keeps.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/log/language.h"
#include "core/log/message_code.h"
#include "core/messages/log_entry.h"

namespace trelun {

// Longest message text; longer ones are cut.
inline constexpr size_t kTraceMessageLimit = 20472;

// Where messages go once the system manager has attached the trace ring.
class TraceRing {
 public:
  virtual ~TraceRing() = default;
  // False when messages of this level are dropped (the level filter).
  virtual bool Accepts(int32_t level) const = 0;
  virtual void Write(const char* name, uint32_t thread_id, int32_t level, MessageCode code, const char* text) = 0;
};

// Attaches the ring (null: back to the file). The ring must stay alive
// until it is detached and every thread that may log has seen that.
void InstallTraceRing(TraceRing* ring);

void Trace(const char* name, int32_t level, MessageCode code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The same, with the given thread id in the entry instead of the caller's.
void TraceForThread(const char* name, int32_t level, MessageCode code, uint32_t thread_id, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void TraceV(const char* name, int32_t level, MessageCode code, uint32_t thread_id, const char* format,
            va_list args);
// A text that is already formatted (no printf step).
void TraceText(const char* name, int32_t level, MessageCode code, const char* text);

// The same for a named entry: its level and code, its text in the current
// language as the format (TraceText: the text as it is).
void Trace(const char* name, LogEntry entry, ...);
void TraceForThread(const char* name, LogEntry entry, uint32_t thread_id, ...);
void TraceText(const char* name, LogEntry entry);
// The text of an entry in the current language.
inline const char* LocalText(const LogEntry& entry) { return LocalText(entry.chinese, entry.english); }

// System parameters (1 to 59) come from the system manager once it exists.
using SystemParameterReader = uint32_t (*)(int32_t type);
void InstallSystemParameterReader(SystemParameterReader reader);
// The system parameter of that type; before the system manager exists it
// logs code 10000010 and gives 0.
uint32_t GetSystemParameterValue(int32_t type);

}  // namespace trelun
