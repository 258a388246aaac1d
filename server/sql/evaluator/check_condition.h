#pragma once
// A CHECK constraint's condition, read from the text the catalogue keeps:
// parsed into an arena of its own, refused where a CHECK may not read
// (sub-queries, variables, functions whose value is not the row's alone,
// unknown columns) and its column names bound to the table's columns. A
// statement prepares each condition once and checks every row with it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/token_list.h"

namespace trelun {

class CheckCondition {
 public:
  // The column number of a name (as written, without quotes), 0 when the
  // table has no such column.
  using ColumnLookup = std::function<uint8_t(std::string_view name)>;

  CheckCondition();
  ~CheckCondition();
  CheckCondition(const CheckCondition&) = delete;
  CheckCondition& operator=(const CheckCondition&) = delete;

  // kOk with the condition parsed and bound; a refusal's code with its
  // argument (the constraint's or the offending name) in `argument`; the
  // parser's code for a text that is no condition. `name` is the
  // constraint's.
  [[nodiscard]] int32_t Prepare(std::string_view name, std::string_view text, const ColumnLookup& columns,
                                std::string* argument);

  // After Prepare: the condition as SHOW CREATE TABLE writes it, in
  // parentheses, its words one space apart, column names in backquotes.
  std::string Text() const;
  // The column numbers it reads, each once.
  const std::vector<uint8_t>& Columns() const { return columns_; }
  CServiceBson& arena() { return arena_; }
  uint32_t root() const { return root_; }

 private:
  [[nodiscard]] int32_t RefuseWords(std::string_view name, std::string* argument) const;
  [[nodiscard]] int32_t BindNames(const ColumnLookup& columns, std::string* argument);
  std::string_view RawWord(int32_t i) const;
  // Whether the first word's "(" closes at the last word.
  bool WrappedWhole() const;

  std::vector<uint8_t> buffer_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  std::unique_ptr<char[]> copy_;
  std::string text_;
  TokenList list_;
  uint32_t root_ = 0;
  std::vector<uint8_t> columns_;
  std::vector<bool> column_words_;  // word k names a column
};

}  // namespace trelun
