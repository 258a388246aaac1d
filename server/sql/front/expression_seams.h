#pragma once
// What the expression parser asks of parsers built elsewhere: the FROM
// list's table slots, nested query blocks, JSON paths and the stored
// routine being compiled. A parser without seams knows no tables, no
// routine, and answers 99 where a query block or a JSON path would be
// parsed.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"

namespace trelun {

class ServerSqlParser;
struct TokenList;
struct TokenRange;

// The first token of the nested query a sub-query opens with the word
// `word` at `at`: the one after SELECT (taken as read), or WITH itself,
// whose clause the nested query reads first; -1 for any other word.
inline int32_t SubqueryStart(KeywordID word, int32_t at) {
  if (word == keyword::kSelect) return at + 1;
  if (word == keyword::kWith) return at;
  return -1;
}

// Graph-node lookup mode of FindTableSlot.
inline constexpr int32_t kTableSlotNodeMode = 2;

class ExpressionSeams {
 public:
  virtual ~ExpressionSeams() = default;

  // ---- Table slots ----
  // True when `name` is the schema of a table of the FROM list.
  virtual bool IsFromSchema(const char* name) const {
    (void)name;
    return false;
  }
  // True when `name` is the schema, table name or alias of a table slot.
  virtual bool NamesTableSlot(const char* name) const {
    (void)name;
    return false;
  }
  // The 1-based table number of the slot named (schema may be empty), 0
  // when there is none.
  virtual uint8_t FindTableSlot(const char* schema, const char* table, int32_t mode) const {
    (void)schema, (void)table, (void)mode;
    return 0;
  }

  // ---- Query blocks ----
  // Parses tokens range.first to range.end - 1 as a nested query block with
  // the quantifier range.subquery_kind; `block` receives its offset and
  // `locking` whether it holds FOR UPDATE or FOR SHARE.
  [[nodiscard]] virtual int32_t ParseQueryBlock(ServerSqlParser& parser, TokenList& tokens, TokenRange& range,
                                                uint32_t& block, bool& locking) {
    (void)parser, (void)tokens, (void)range, (void)block, (void)locking;
    return kUnderDevelopment;
  }

  // ---- JSON paths ----
  // Parses tokens first to end - 1 as a JSON path; `record` receives the
  // offset of its record.
  [[nodiscard]] virtual int32_t ParseJsonPath(ServerSqlParser& parser, TokenList& tokens, int32_t first, int32_t end,
                                              uint32_t& record) {
    (void)parser, (void)tokens, (void)first, (void)end, (void)record;
    return kUnderDevelopment;
  }

  // ---- The stored routine being compiled ----
  virtual bool InRoutine() const { return false; }
  virtual bool HasVariableTable() const { return false; }
  // The routine variable of that name (innermost scope first): its number.
  virtual bool FindRoutineVariable(const char* name, int32_t& number) const {
    (void)name, (void)number;
    return false;
  }
  // Inside a trigger body: true with its event code (2 and 4 forbid OLD and
  // NEW respectively).
  virtual bool TriggerEvent(uint8_t& event) const {
    (void)event;
    return false;
  }
  // 1-based column number of a column of the trigger's table, 0 when none.
  virtual uint8_t TriggerColumn(const char* name) const {
    (void)name;
    return 0;
  }
};

}  // namespace trelun
