#include "client/trace/trace_exports.h"

#include <cstdarg>
#include <cstdio>

#include "client/trace/client_trace_log.h"

extern "C" {

int Trace0(const char* name, int32_t level, int32_t code, const char* text) {
  try {
    trelun::client::ProcessTraceLog().Write(name, 0, level, code, text);
    return 1;
  } catch (...) {
    std::fputs("Trelun接口写日志出现异常失败!\r\n", stderr);
    return 0;
  }
}

int Trace(const char* name, int32_t level, int32_t code, const char* format, ...) {
  thread_local char text[trelun::kTraceMessageLimit + 1];
  text[0] = '\0';
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  return Trace0(name, level, code, text);
}

}  // extern "C"
