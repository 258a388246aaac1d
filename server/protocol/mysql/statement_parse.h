#pragma once
// ParseSql: the one road from a command's text to a parsed statement. It
// cuts the next statement out of the text, chooses the work buffer the
// session's arena lives in for it, and runs the SQL parser, growing the
// buffer while the parser runs out of room. Nothing parsed is kept between
// commands.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/parse/keyword_table.h"
#include "server/protocol/mysql/statement_splitter.h"

namespace trelun {
class ServerSqlParser;
class CServiceBson;
}  // namespace trelun

namespace trelun::mysql {

// The heap buffer a session's statements are parsed in. It is kept between
// commands and grows by doubling up to its limit (the session's memory limit
// when one is set, else 1 GiB).
class ParseWorkBuffer {
 public:
  static constexpr uint64_t kDefaultLimit = uint64_t{1} << 30;
  static constexpr size_t kGrain = 0x10000;

  // limit_mb: the session's memory limit in MiB (0: none).
  explicit ParseWorkBuffer(uint32_t limit_mb = 0);

  // At least `need` bytes; kOutOfMemory beyond the limit or without memory.
  [[nodiscard]] int32_t Reserve(uint64_t need);
  // Twice the size; kOutOfMemory beyond the limit or without memory.
  [[nodiscard]] int32_t Grow();
  uint8_t* data() const { return data_.get(); }
  uint32_t size() const { return size_; }
  uint64_t limit() const { return limit_; }
  uint32_t limit_mb() const { return limit_mb_; }
  // The statement's memory limit bounds the buffer too (within the
  // session's and the 1 GiB ceiling); a buffer already larger is kept.
  void SetStatementLimit(uint64_t bytes) {
    statement_limit_ = bytes;
    refused_ = false;
  }
  // Whether the last Reserve or Grow was refused by a limit (not by the heap).
  bool RefusedByLimit() const { return refused_; }

 private:
  [[nodiscard]] int32_t Allocate(uint64_t bytes);

  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0;
  uint64_t limit_ = kDefaultLimit;
  uint64_t statement_limit_ = kDefaultLimit;
  uint32_t limit_mb_ = 0;
  bool refused_ = false;
};

// Makes the parser of one attempt ready: its lookups and its session view
// (parser.session); the arena and the placeholder list are ParseSql's.
class StatementParserSetup {
 public:
  virtual void Configure(ServerSqlParser& parser) = 0;

 protected:
  ~StatementParserSetup() = default;
};

struct ParseRequest {
  std::string_view text;
  // Where this statement starts; the splitter skips blanks from there.
  size_t offset = 0;
  // Off (COM_SET_OPTION): the whole text from the offset is one statement.
  bool multi_statements = true;
  // The delimiter state of the text, carried between its statements.
  SplitterState* splitter = nullptr;
};

struct ParsedStatement {
  // The statement's bytes as the parser read them (a cleaned copy for a
  // CREATE or ALTER that held executable comments).
  std::string_view text;
  // Where it lies in the command text, and where the next one starts (0:
  // none follows).
  size_t start = 0;
  size_t end = 0;
  size_t next = 0;
  bool routine = false;
  // Nothing but blanks and comments: nothing to parse or run.
  bool empty = false;
  KeywordID first_word = 0;
  // Placeholders ("?") the parser read, and where their operand records
  // lie in the arena, in the order of the text (kept only when some exist).
  int32_t placeholders = 0;
  std::vector<uint32_t> placeholder_records;
  // After a failed parse: where in `text` the parser found its fault (-1:
  // it named no place).
  int32_t error_offset = -1;
};

// Bytes of work buffer a statement of n bytes asks for first.
inline constexpr uint64_t WorkBufferNeed(size_t n) { return 6 * uint64_t{n} + 0x48000; }

// Splits the statement of `request`, binds `arena` to the work buffer and
// parses it. The parser's codes are returned unchanged; kOutOfMemory when
// the work buffer cannot hold the statement within its limit. `copy` keeps a
// cleaned statement text alive while the statement runs.
[[nodiscard]] int32_t ParseSql(const ParseRequest& request, StatementParserSetup& setup, CServiceBson& arena,
                               ParseWorkBuffer& buffer, std::string& copy, ParsedStatement* out);

// Only the split of ParseSql: the statement of `request` and where the next
// one starts, with ParseSql's rules (multi-statements off, cleaned copies of
// CREATE and ALTER).
void SplitRequest(const ParseRequest& request, std::string& copy, ParsedStatement* out);

}  // namespace trelun::mysql
