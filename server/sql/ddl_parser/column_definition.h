#pragma once
// The column grammar: a type clause and its attributes into one
// ColumnDefinition with its DEFAULT, ON UPDATE, generation and ENUM/SET
// records. ALTER TABLE and a CREATE TABLE body share this reader; the
// grammar switch selects the body's defaults and attribute words.
#include <cstdint>

#include "core/document/base_bson.h"
#include "core/session/ddl_records.h"
#include "server/sql/ddl_parser/ddl_clauses.h"
#include "server/sql/front/ddl_tokens.h"

namespace trelun {

enum class ColumnGrammar : uint8_t {
  kAlter,      // ALTER TABLE ADD, CHANGE and MODIFY
  kTableBody,  // a CREATE TABLE body
};

// Where the keys and CHECK constraints that column attributes make go.
class ColumnOwner {
 public:
  virtual ~ColumnOwner() = default;
  // A UNIQUE (kKeyUnique), KEY (kKeyPlain) or PRIMARY KEY (kKeyPrimary)
  // attribute of `column`.
  [[nodiscard]] virtual int32_t AddColumnKey(uint8_t uniqueness, const ColumnDefinition& column) = 0;
  // A CHECK attribute (body only): `check` is the CHECK word; `end`
  // receives the condition's ")".
  [[nodiscard]] virtual int32_t AddColumnCheck(const char* name, int32_t check, int32_t& end) = 0;
};

// Shared by every column of one statement; both start at 0.
struct ColumnStatementFlags {
  int32_t primary_key = 0;
  int32_t auto_increment = 0;
};

class ColumnReader {
 public:
  ColumnReader(const DdlTokens& tokens, const DdlClauses& clauses, ColumnGrammar grammar)
      : t_(tokens), clauses_(clauses), grammar_(grammar) {}

  // The definition from its type word `start` up to, not including, `end`,
  // into the column record at `column` (appended by the caller, with its
  // name set). `next` receives the first token that is no attribute.
  [[nodiscard]] int32_t ParseColumnDefinition(int32_t end, int32_t start, int32_t& next, uint32_t column,
                                              ColumnOwner& owner, ColumnStatementFlags& flags);
  // The type clause at `start`; `next` receives the token after it. With
  // `as_word` the type is that word's, whatever word stands at `start`.
  [[nodiscard]] int32_t ParseColumnType(int32_t end, int32_t start, int32_t& next, ColumnDefinition& column,
                                        const char* as_word = nullptr);
  // The token that ends a DEFAULT expression beginning at `start`, or `end`.
  int32_t FindDefaultEnd(int32_t end, int32_t start) const;
  // The values between `first` and the ")" at `close` into a new list.
  [[nodiscard]] int32_t ParseEnumValues(int32_t first, int32_t close, uint32_t& list);

 public:
  struct TypeRow;

 private:
  bool Body() const { return grammar_ == ColumnGrammar::kTableBody; }
  [[nodiscard]] int32_t ParseSerial(int32_t start, int32_t& next, ColumnDefinition& c, ColumnOwner& owner,
                                    ColumnStatementFlags& flags);
  [[nodiscard]] int32_t MakeSerial(ColumnDefinition& c, ColumnOwner& owner, ColumnStatementFlags& flags);
  CBaseBson& Arena() const;
  [[nodiscard]] int32_t ReadAttributes(int32_t end, int32_t i, int32_t& next, ColumnDefinition& c, ColumnOwner& owner,
                                       ColumnStatementFlags& flags);
  // One attribute word at i: `i` moves past it; `known` false for a word that
  // is no attribute.
  [[nodiscard]] int32_t ReadAttribute(int32_t end, int32_t& i, bool& known, ColumnDefinition& c, ColumnOwner& owner,
                                      ColumnStatementFlags& flags);
  [[nodiscard]] int32_t ReadKeyAttribute(int32_t end, int32_t& i, bool& known, ColumnDefinition& c, ColumnOwner& owner,
                                         ColumnStatementFlags& flags);
  [[nodiscard]] int32_t ReadDefault(int32_t end, int32_t& i, ColumnDefinition& c);
  [[nodiscard]] int32_t ReadOnUpdate(int32_t end, int32_t& i, ColumnDefinition& c);
  [[nodiscard]] int32_t ReadGenerated(int32_t end, int32_t& i, ColumnDefinition& c);
  [[nodiscard]] int32_t ReadComment(int32_t end, int32_t& i, ColumnDefinition& c);
  [[nodiscard]] int32_t ReadLength(int32_t end, int32_t& i, int64_t& value, bool& given) const;
  [[nodiscard]] int32_t ReadNumberPair(int32_t end, int32_t& i, const TypeRow& row, ColumnDefinition& c) const;
  [[nodiscard]] int32_t ReadCharsetWords(int32_t end, int32_t& i, ColumnDefinition& c) const;
  [[nodiscard]] int32_t ReadCollation(int32_t at, bool charset_named, ColumnDefinition& c) const;
  void ReadSignWords(int32_t end, int32_t& i, ColumnDefinition& c) const;
  [[nodiscard]] int32_t ReadEnum(int32_t end, int32_t& i, ColumnDefinition& c);
  // Parses [first, stop) as an expression into `area`; `root` relative to it.
  [[nodiscard]] int32_t ParseExpression(int32_t first, int32_t stop, uint32_t& root);

  const DdlTokens& t_;
  const DdlClauses& clauses_;
  ColumnGrammar grammar_;
  bool after_default_ = false;  // ALTER: ON UPDATE may follow here only
};

}  // namespace trelun
