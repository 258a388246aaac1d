#pragma once
// Failing a fuzz target on a broken invariant. A crash is found by the
// sanitizers; a wrong answer only by a check, which stops the run the same
// way (abort), so libFuzzer keeps the input as a reproducer.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace trelun::fuzz {

// Bytes as hexadecimal pairs, so a message names inputs that are not text.
inline void PrintHex(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "  %s (%zu bytes):", label, bytes.size());
  for (unsigned char c : bytes) std::fprintf(stderr, " %02x", c);
  std::fprintf(stderr, "\n");
}

[[noreturn]] inline void Fail(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "fuzz invariant failed at %s:%d: %s\n", file, line, condition);
  std::abort();
}

}  // namespace trelun::fuzz

// Stops the run when the condition is false; the statements after the
// condition (optional) run first, to print what the failure is about.
#define FUZZ_CHECK(condition, ...)                                        \
  do {                                                                    \
    if (!(condition)) {                                                   \
      __VA_ARGS__;                                                        \
      ::trelun::fuzz::Fail(__FILE__, __LINE__, #condition);               \
    }                                                                     \
  } while (0)
