#pragma once
// REGEXP and RLIKE as MySQL 5.7 has them: POSIX extended regular
// expressions over bytes, letter case ignored unless asked for. A matcher
// keeps the last pattern it compiled, so that a pattern that stays the same
// from row to row is compiled once and each row is matched without
// allocating.
#include <regex.h>

#include <cstddef>
#include <cstdint>

namespace trelun {

class RegexpMatcher {
 public:
  RegexpMatcher() = default;
  ~RegexpMatcher();
  RegexpMatcher(const RegexpMatcher&) = delete;
  RegexpMatcher& operator=(const RegexpMatcher&) = delete;

  // Makes `pattern` (length bytes, no NUL needed) the one that Matches
  // uses; does nothing when it already is, with the same case rule.
  // False when the pattern does not compile or memory runs out: `error`
  // then holds why (NUL-terminated, cut to error_size).
  bool Use(const char* pattern, size_t length, bool case_sensitive, char* error, size_t error_size);

  // Whether the text (length bytes, NULs included) holds a match of the
  // pattern Use made current. Use must have succeeded.
  bool Matches(const char* text, size_t length) const;

  // Drops the compiled pattern and its memory.
  void Forget();

 private:
  void Release();

  char* source_ = nullptr;  // the pattern, NUL-terminated
  size_t source_length_ = 0;
  size_t source_capacity_ = 0;
  bool case_sensitive_ = false;
  bool compiled_ = false;
  regex_t regex_{};
};

}  // namespace trelun
