#pragma once
// How deep conditions and expressions may nest, one bound for both parsers.
// Every level a statement opens counts against it: a condition or an
// expression being parsed (the whole one, each call argument and each IN
// list element), and each parenthesis, including those stripped around a
// whole condition. Calls and IN lists recurse on the session thread's
// stack; parentheses deepen the trees that later passes walk recursively.
// The parser's expressionDepth holds the levels open at any moment.
#include <cstdint>

#include "core/parse/nesting_limit.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {


// Levels opened on the parser's count, given back when this goes out of
// scope.
class NestingLevels {
 public:
  explicit NestingLevels(ServerSqlParser& parser) : parser_(parser) {}
  ~NestingLevels() { parser_.expressionDepth -= held_; }
  NestingLevels(const NestingLevels&) = delete;
  NestingLevels& operator=(const NestingLevels&) = delete;

  // How many more levels the limit allows.
  int32_t Spare() const { return kMaxNestingDepth - parser_.expressionDepth; }
  // Opens `count` levels; false, opening none, when they pass the limit.
  [[nodiscard]] bool Open(int32_t count) {
    if (count > Spare()) return false;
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

}  // namespace trelun
