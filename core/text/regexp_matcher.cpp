#include "core/text/regexp_matcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace trelun {
namespace {

// The compiler recurses once per level of parentheses, and a bound
// ({m,n}) copies what it repeats: a pattern past these limits is refused
// before it is compiled, so that no pattern can exhaust the stack, the
// memory or the time of the server.
constexpr int kDeepestGroup = 64;
constexpr uint64_t kLargestBound = 255;  // RE_DUP_MAX of MySQL 5.7's library
// The compiler also recurses along runs of atoms that may match nothing
// (a?a?a? ...): past about 2500 of them a thread of 1 MB has no stack
// left.
constexpr uint64_t kMostExpandedAtoms = 2000;

struct Weight {
  uint64_t total = 0;  // atoms the level holds once bounds are expanded
  uint64_t last = 0;   // the weight of its last atom, which a bound repeats
};

// The index past a bracket expression that opens at `at`; `length` when it
// never closes (the compiler then refuses it).
size_t PastBracket(const char* p, size_t length, size_t at) {
  size_t i = at + 1;
  if (i < length && p[i] == '^') ++i;
  if (i < length && p[i] == ']') ++i;
  for (; i < length; ++i) {
    if (p[i] == '[' && i + 1 < length && (p[i + 1] == ':' || p[i + 1] == '.' || p[i + 1] == '=')) {
      const char close = p[i + 1];
      for (i += 2; i + 1 < length && !(p[i] == close && p[i + 1] == ']'); ++i) {
      }
      ++i;
      continue;
    }
    if (p[i] == ']') return i + 1;
  }
  return length;
}

// A number read digit by digit, held below a cap well past any bound.
uint64_t Digit(uint64_t number, char digit) {
  return std::min<uint64_t>(number * 10 + static_cast<uint64_t>(digit - '0'), 1u << 20);
}

// Reads the bound {m} {m,} {m,n} at `at`; false when none stands there.
bool ReadBound(const char* p, size_t length, size_t& at, uint64_t& count) {
  size_t i = at + 1;
  uint64_t low = 0;
  uint64_t high = 0;
  bool digits = false;
  for (; i < length && p[i] >= '0' && p[i] <= '9'; ++i, digits = true) low = Digit(low, p[i]);
  if (!digits) return false;
  high = low;
  if (i < length && p[i] == ',') {
    ++i;
    for (high = 0; i < length && p[i] >= '0' && p[i] <= '9'; ++i) high = Digit(high, p[i]);
    if (p[i - 1] == ',') high = low;  // {m,}: m copies and a star
  }
  if (i >= length || p[i] != '}') return false;
  at = i;
  count = std::max(low, high);
  return true;
}

// What the last token of the pattern was, for the rules on what may follow.
enum class Last : uint8_t {
  kNothing,   // the start, "(" or "|": an atom must come
  kAtom,      // a character, a class, a group
  kRepeated,  // *, +, ? or a bound
  kAnchor,    // ^ or $
};

// The rules of MySQL 5.7's library that the compiler here does not keep,
// and whose breach makes the compiler here work without bound: a
// repetition needs an atom before it (a** and ^* are refused), no group,
// alternative or pattern is empty, and parentheses pair up.
const char* CheckShape(const char* p, size_t length) {
  Weight levels[kDeepestGroup + 1];
  int depth = 0;
  Last last = Last::kNothing;
  const auto atom = [&](uint64_t weight) {
    levels[depth].total += weight;
    levels[depth].last = weight;
    last = Last::kAtom;
  };
  const auto repeat = [&]() { return last == Last::kAtom; };
  for (size_t i = 0; i < length; ++i) {
    switch (p[i]) {
      case '\\':
        if (i + 1 < length && p[i + 1] >= '1' && p[i + 1] <= '9') return "invalid backreference number";
        ++i;
        atom(1);
        break;
      case '[':
        i = PastBracket(p, length, i) - 1;
        atom(1);
        break;
      case '(':
        if (++depth > kDeepestGroup) return "parentheses nested too deeply";
        levels[depth] = Weight{};
        last = Last::kNothing;
        break;
      case ')':
        if (depth == 0) return "parentheses not balanced";
        if (last == Last::kNothing) return "empty (sub)expression";
        --depth;
        atom(levels[depth + 1].total);
        break;
      case '|':
        if (last == Last::kNothing) return "empty (sub)expression";
        last = Last::kNothing;
        break;
      case '{': {
        // {,n} is no bound for MySQL's library, yet the compiler here
        // would expand it.
        if (i + 1 < length && p[i + 1] == ',') return "invalid repetition count(s)";
        uint64_t count = 0;
        if (!ReadBound(p, length, i, count)) {
          atom(1);
          break;
        }
        if (!repeat()) return "repetition-operator operand invalid";
        if (count > kLargestBound) return "invalid repetition count(s)";
        Weight& level = levels[depth];
        level.total += level.last * (count > 0 ? count - 1 : 0);
        level.last *= count;
        last = Last::kRepeated;
        break;
      }
      case '*':
      case '+':
      case '?':
        if (!repeat()) return "repetition-operator operand invalid";
        last = Last::kRepeated;
        break;
      case '^':
      case '$': last = Last::kAnchor; break;
      default: atom(1); break;
    }
    if (levels[depth].total > kMostExpandedAtoms || levels[depth].last > kMostExpandedAtoms) {
      return "regular expression too big";
    }
  }
  if (depth != 0) return "parentheses not balanced";
  if (last == Last::kNothing) return "empty (sub)expression";
  return nullptr;
}

}  // namespace

RegexpMatcher::~RegexpMatcher() { Forget(); }

void RegexpMatcher::Forget() {
  Release();
  std::free(source_);
  source_ = nullptr;
  source_length_ = 0;
  source_capacity_ = 0;
}

void RegexpMatcher::Release() {
  if (compiled_) regfree(&regex_);
  compiled_ = false;
}

bool RegexpMatcher::Use(const char* pattern, size_t length, bool case_sensitive, char* error, size_t error_size) {
  if (compiled_ && case_sensitive == case_sensitive_ && length == source_length_ &&
      (length == 0 || std::memcmp(source_, pattern, length) == 0)) {
    return true;
  }
  Release();
  const auto refuse = [&](const char* why) {
    if (error_size > 0) std::snprintf(error, error_size, "%s", why);
    return false;
  };
  // regcomp reads a C string: a NUL inside the pattern would silently cut
  // it short and match something else than was asked.
  if (length != 0 && std::memchr(pattern, '\0', length) != nullptr) return refuse("NUL byte in pattern");
  if (const char* why = CheckShape(pattern, length); why != nullptr) return refuse(why);
  if (length + 1 > source_capacity_) {
    void* more = std::realloc(source_, length + 1);
    if (more == nullptr) return refuse("out of memory");
    source_ = static_cast<char*>(more);
    source_capacity_ = length + 1;
  }
  if (length != 0) std::memcpy(source_, pattern, length);
  source_[length] = '\0';
  source_length_ = length;
  case_sensitive_ = case_sensitive;
  const int flags = REG_EXTENDED | REG_NOSUB | (case_sensitive ? 0 : REG_ICASE);
  const int rc = regcomp(&regex_, source_, flags);
  if (rc != 0) {
    if (error_size > 0) regerror(rc, &regex_, error, error_size);
    regfree(&regex_);
    return false;
  }
  compiled_ = true;
  return true;
}

bool RegexpMatcher::Matches(const char* text, size_t length) const {
  if (!compiled_) return false;
  // REG_STARTEND bounds the text by the range, so it needs no NUL and may
  // hold NULs of its own.
  static const char kEmpty[1] = {'\0'};
  regmatch_t range[1];
  range[0].rm_so = 0;
  range[0].rm_eo = static_cast<regoff_t>(length);
  return regexec(&regex_, length == 0 ? kEmpty : text, 1, range, REG_STARTEND) == 0;
}

}  // namespace trelun
