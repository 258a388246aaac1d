#pragma once
// The two log calls the library exports with C linkage, for its host
// programs as for itself: Trace0 takes a finished text, Trace a printf
// format (the text is cut at 20472 bytes). Both queue one line in the
// process's client trace log and return 1; an exception inside is caught,
// never passed to the caller (0 is returned then). They are the shared
// library's exports, visible where every other symbol is hidden.
#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) int Trace0(const char* name, int32_t level, int32_t code, const char* text);
__attribute__((visibility("default"))) int Trace(const char* name, int32_t level, int32_t code, const char* format,
                                                 ...) __attribute__((format(printf, 4, 5)));
}
