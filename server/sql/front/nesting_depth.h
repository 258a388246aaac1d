#pragma once
// How deep conditions and expressions may nest, one bound for both parsers.
// Every level a statement opens counts against it: a condition or an
// expression being parsed (the whole one, each call argument and each IN
// list element), and each parenthesis, including those stripped around a
// whole condition. Calls and IN lists recurse on the session thread's
// stack; parentheses deepen the trees that later passes walk recursively.
// The parser's expressionDepth holds the levels open at any moment.
#include <cstdint>
#include <memory>
#include <new>

#include "core/parse/nesting_limit.h"
#include "platform/thread.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {


// Levels opened on the parser's count, given back when this goes out of
// scope.
class NestingLevels {
 public:
  // The stack a level must leave free: the deepest level's own calls
  // (some 3 KiB, more under the address sanitizer) and the binder's and
  // the evaluator's walks of the whole tree after the parse.
  static constexpr size_t kStackReserve = size_t{128} << 10;

  explicit NestingLevels(ServerSqlParser& parser) : parser_(parser) {}
  ~NestingLevels() { parser_.expressionDepth -= held_; }
  NestingLevels(const NestingLevels&) = delete;
  NestingLevels& operator=(const NestingLevels&) = delete;

  // How many more levels the limit allows.
  int32_t Spare() const { return kMaxNestingDepth - parser_.expressionDepth; }
  // Opens `count` levels; false, opening none, when they pass the limit
  // or when the thread's stack has no room for another level and what the
  // later passes take over the finished tree (a thread configured with a
  // small stack refuses before it would overflow).
  [[nodiscard]] bool Open(int32_t count) {
    if (count > Spare()) return false;
    if (count > 0 && platform::StackBytesLeft() < kStackReserve) return false;
    parser_.expressionDepth += count;
    held_ += count;
    return true;
  }
  // Closes one level opened here (none left: nothing).
  void Close() {
    if (held_ == 0) return;
    --held_;
    --parser_.expressionDepth;
  }

 private:
  ServerSqlParser& parser_;
  int32_t held_ = 0;
};

// The state of a nested parse (an argument, an IN list element, a CASE
// cut short) lives on the heap: a level of nesting then takes only its
// calls' frames of the thread's stack. Null without memory.
template <typename State>
std::unique_ptr<State> NewNestedState() {
  return std::unique_ptr<State>(new (std::nothrow) State());
}

}  // namespace trelun
