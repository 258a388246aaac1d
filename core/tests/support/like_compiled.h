#pragma once
// A SQL LIKE pattern compiled as the parser compiles it, for tests of the
// code that reads compiled patterns.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/text/like_pattern.h"

namespace trelun {

// The compiled bytes with their NUL (so size() is the compiled length
// ConvertLikePattern reports).
inline std::string CompileLike(std::string_view pattern, const char* escape = nullptr,
                               bool noBackslashEscapes = false) {
  const std::string source = std::string(pattern) + '\0';
  const auto length = static_cast<int32_t>(source.size());
  int32_t size = 0;
  EXPECT_EQ(ConvertLikePattern(source.data(), length, escape, noBackslashEscapes, nullptr, size), 0);
  std::string compiled(static_cast<size_t>(size), '\x7F');
  EXPECT_EQ(ConvertLikePattern(source.data(), length, escape, noBackslashEscapes, compiled.data(), size), 0);
  EXPECT_EQ(static_cast<size_t>(size), compiled.size()) << "the size query gives the size written";
  return compiled;
}

}  // namespace trelun
