#pragma once
// CREATE [TEMPORARY] TABLE: the head, its four forms (LIKE, AS SELECT, a
// body with options, options followed by a SELECT), the table options and
// the body with its columns, keys and CHECK constraints, into the
// CreateRecord and CreateTableRecord the caller appended.
#include <cstdint>

#include "core/maps/trelun_map_string.h"
#include "core/session/ddl_records.h"
#include "server/sql/ddl_parser/column_definition.h"
#include "server/sql/ddl_parser/ddl_clauses.h"
#include "server/sql/front/ddl_tokens.h"

namespace trelun {

// The databases a CREATE TABLE may name.
class DatabaseNames {
 public:
  virtual ~DatabaseNames() = default;
  // The number of the database of that name; false when there is none.
  [[nodiscard]] virtual bool FindDatabase(const char* name, uint8_t& number) const = 0;
  // The name of database `number` into `out` (65 bytes: a name of 64 and
  // its NUL); false when none.
  [[nodiscard]] virtual bool DatabaseName(uint8_t number, char* out) const = 0;
};

struct CreateTableCall {
  uint32_t create_head = 0;    // CreateRecord
  uint32_t table = 0;          // CreateTableRecord
  const DatabaseNames* databases = nullptr;  // null: no database is known
};

class CreateTableParser : private ColumnOwner {
 public:
  CreateTableParser(const DdlTokens& tokens, const DdlClauses& clauses, const CreateTableCall& call);

  // The statement from `start`, the word after TABLE.
  [[nodiscard]] int32_t ParseCreateTable(int32_t start);
  // Options from `first`; `next` receives the first token that is none.
  [[nodiscard]] int32_t ParseTableOptions(int32_t first, int32_t& next);
  // The body whose "(" is `start`; `close` receives its ")".
  [[nodiscard]] int32_t ParseCreateTableBody(int32_t start, int32_t& close);
  // The SELECT in tokens [start, end).
  [[nodiscard]] int32_t ParseCreateTableSelect(int32_t start, int32_t end);
  // One CHECK condition whose CHECK word is `check`; `close` receives its
  // ")", `record` the new record.
  [[nodiscard]] int32_t ParseCheckConstraint(const char* name, int32_t check, int32_t& close, uint32_t& record);

  // The name a refusal is about (a column name too long or given twice, an
  // unknown database), empty otherwise.
  const char* ErrorName() const { return error_name_; }

 private:
  int32_t AddColumnKey(uint8_t uniqueness, const ColumnDefinition& column) override;
  int32_t AddColumnCheck(const char* name, int32_t check, int32_t& end) override;

  CBaseBson& Arena() const;
  CreateTableRecord Table() const;
  void SaveTable(const CreateTableRecord& table) const;
  [[nodiscard]] int32_t ReadName(int32_t i, char (&out)[ServerSqlParser::kNameBufferSize]) const;
  [[nodiscard]] int32_t ReadTableName(int32_t i, int32_t& next);
  [[nodiscard]] int32_t ReadLike(int32_t first, int32_t end);
  [[nodiscard]] int32_t ReadTail(int32_t i);
  [[nodiscard]] int32_t ReadSelectInParentheses(int32_t open);
  [[nodiscard]] int32_t ReadOption(int32_t& i, bool& known, CreateTableRecord& table);
  [[nodiscard]] int32_t ReadFileOption(int32_t& i, size_t headField);
  void InheritCharset();
  // Body elements.
  [[nodiscard]] int32_t ReadColumn(int32_t& i);
  // A key at i; `constraint` (a 64-byte field, null for none) names a
  // UNIQUE key written without a name of its own.
  [[nodiscard]] int32_t ReadTableKey(int32_t& i, const char* constraint = nullptr);
  // The key's name (NUL-ended, up to 64 bytes), refused when another key
  // of the table has it.
  [[nodiscard]] int32_t NameKey(const char* name, ObjectKeyRecord& key);
  // CONSTRAINT [name] at i: the name (up to 64 bytes, full without a NUL)
  // into constraint_ for the element after it; i moves past both words.
  [[nodiscard]] int32_t ReadConstraintName(int32_t& i);
  // FOREIGN KEY at i, named `constraint` (a 64-byte field; empty: a
  // generated name); i moves to the word after its clauses.
  [[nodiscard]] int32_t ReadForeignKey(int32_t& i, const char* constraint);
  [[nodiscard]] int32_t ReadKeyColumn(int32_t& i, int32_t index, ObjectKeyRecord& key);
  [[nodiscard]] int32_t ReadPathKeyColumn(int32_t& i, ObjectKeyRecord& key);
  [[nodiscard]] int32_t ReadKeyTail(int32_t& i, ObjectKeyRecord& key);
  [[nodiscard]] int32_t PushKey(const ObjectKeyRecord& key, uint32_t& handle);
  [[nodiscard]] int32_t ChainCheck(uint32_t record);
  ColumnDefinition ColumnByNumber(uint8_t number) const;
  void SetErrorName(const char* name);
  // `code`, the fault lying at word `at` (a syntax error quotes from it).
  [[nodiscard]] int32_t Fail(int32_t code, int32_t at) const {
    t_.Parser().MarkErrorWord(t_.List(), at);
    return code;
  }

  const DdlTokens& t_;
  const DdlClauses& clauses_;
  CreateTableCall call_;
  ColumnReader columns_;
  ColumnStatementFlags flags_;
  // The body's working state.
  CTrelunMapString column_numbers_;
  CTrelunMapString key_names_;
  uint32_t column_handles_[256] = {};
  uint32_t last_column_ = 0;
  uint32_t last_check_ = 0;
  uint32_t last_foreign_key_ = 0;
  int32_t generated_names_ = 0;
  int32_t check_names_ = 0;  // unnamed CHECK constraints so far
  int32_t key_count_ = 0;
  uint8_t pending_kind_ = 0;   // 1 after PRIMARY, 2 after UNIQUE
  uint8_t method_ = 0;         // index method of the key being read
  char constraint_[kObjectNameField] = {};
  char error_name_[kObjectNameField + 1] = {};  // a name of up to 64 bytes, NUL-ended
};

}  // namespace trelun
