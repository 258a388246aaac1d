#pragma once
// LOAD DATA [LOW_PRIORITY | CONCURRENT] [LOCAL] INFILE 'file' [REPLACE |
// IGNORE] INTO TABLE [db.]t [PARTITION (...)] [CHARACTER SET cs]
// [{FIELDS | COLUMNS} [TERMINATED BY 's'] [[OPTIONALLY] ENCLOSED BY 'c']
// [ESCAPED BY 'c']] [LINES [STARTING BY 's'] [TERMINATED BY 's']]
// [IGNORE n {LINES | ROWS}] [(column | @variable, ...)] [SET column =
// expression, ...], read from the statement's text into one record. The
// defaults are MySQL's, so that files MySQL writes load as MySQL loads them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelun {

class ServerSqlParser;
struct StatementCall;

enum class LoadDuplicates : uint8_t { kError, kReplace, kIgnore };

// How a file's bytes are cut into rows and fields.
struct LoadFileFormat {
  std::string field_terminator = "\t";
  // The enclosing character; none when `enclosed` is false.
  bool enclosed = false;
  bool optionally_enclosed = false;
  char enclosure = '\0';
  // The escape character; none when `escaped` is false (ESCAPED BY '').
  bool escaped = true;
  char escape = '\\';
  std::string line_starter;
  std::string line_terminator = "\n";
};

// One entry of the column list: a column, or a user variable (`@name`).
struct LoadTarget {
  bool variable = false;
  std::string name;
};

// One SET assignment: the column and the expression's text as written.
struct LoadAssignment {
  std::string column;
  std::string expression;
};

struct LoadDataStatement {
  bool local = false;
  LoadDuplicates duplicates = LoadDuplicates::kError;
  std::string file_name;
  std::string database;  // empty: the session's
  std::string table;
  LoadFileFormat format;
  uint64_t skip_lines = 0;
  std::vector<LoadTarget> targets;  // empty: the table's columns in order
  std::vector<LoadAssignment> assignments;
};

// kOk with `out` filled, or kLoadFileStatementSyntaxError with
// `*error_offset` at the byte of the text where the statement went wrong.
[[nodiscard]] int32_t ParseLoadDataText(std::string_view text, LoadDataStatement* out, int32_t* error_offset);

// The statement parser's entry for LOAD: the statement checked (the
// executor reads it from its text again), the head completed.
[[nodiscard]] int32_t ParseLoadDataStatement(ServerSqlParser& parser, const StatementCall& call);

}  // namespace trelun
