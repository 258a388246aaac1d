#pragma once
// ClientSqlParser: the client library's SQL parser. It turns one statement into
// the request document that the server's native executor reads (a
// StatementHeadRecord at offset 0, the statement text at 88, then the
// statement's records, linked by offsets), so that no SQL text has to be
// sent. The dialect is fixed, whatever the session's modes: double quotes
// delimit names, no backslash escapes, no '#' comments. One object serves
// one statement on one thread; it owns its document.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/parser/marker_queue.h"
#include "client/parser/table_columns.h"
#include "client/parser/token_list.h"
#include "core/document/base_bson.h"
#include "core/parse/keyword_table.h"

namespace trelun::client {

// One table a statement refers to, with the query block that made it.
struct TableRef {
  char database[68];
  char table[68];
  char alias[68];
  uint8_t kind;      // the caller's kind of reference; 0 matches any kind
  uint8_t level;     // query level at which the reference was made
  uint8_t block;     // ordinal of the block that made it
  uint8_t fromList;  // made for a reference of a FROM list
};

// What a statement parser is given: the prepared text (a private copy the
// parser may write), where its words begin, and the head.
struct StatementCall {
  char* text;
  size_t length;
  size_t start;
};

class ClientSqlParser {
 public:
  static constexpr uint32_t kSmallStatement = 32'768;
  static constexpr uint32_t kDataSizeUnit = 65'536;
  static constexpr uint32_t kNameField = 64;  // bytes of a name field, NUL included

  ClientSqlParser();
  ~ClientSqlParser();
  ClientSqlParser(const ClientSqlParser&) = delete;
  ClientSqlParser& operator=(const ClientSqlParser&) = delete;

  // Parses `text` (`length` bytes, never written) into the document. On
  // success `head` points at the head, with room for the request header in
  // the 112 bytes before it; the document lives as long as the parser.
  // 0, 3 (no memory), 99 (a statement kind the client does not parse yet),
  // 500-502 (the first word) or the statement parser's code.
  [[nodiscard]] int32_t ParseStatement(const char* text, size_t length, uint8_t*& head, int32_t pagingA,
                                       int32_t pagingB, uint8_t databaseNumber);

  // ---- Words ----
  // Cuts text[start ...] (up to its NUL or `length`) into `list`. 0 or 3.
  [[nodiscard]] int32_t SplitWords(const char* text, size_t length, size_t start, TokenList& list);
  [[nodiscard]] int32_t AddWord(const char* characters, int32_t offset, uint32_t length, TokenList& list);
  // Inserts a word at `index` (negative: 0; past the count: the end) of a
  // list whose words are not classified yet.
  [[nodiscard]] int32_t InsertWord(const char* characters, uint32_t length, int32_t index, TokenList& list);
  // The id of a word: 42 for an empty one.
  KeywordID GetWordID(const char* word, size_t length) const;
  // The id of word `index` (0 past the count), cached: a keyword followed
  // by "." or by a word beginning with "->" or "<-" is a name.
  KeywordID GetTokenID(TokenList& list, int32_t index);
  // Word i is `upper` whatever its case / exactly the one character c.
  static bool WordIs(const TokenList& list, int32_t i, const char* upper);
  static bool WordIsChar(const TokenList& list, int32_t i, char c);

  // ---- Records and the head ----
  // The end of every statement parser: lengths into the head; 530 when the
  // data area and the document disagree.
  [[nodiscard]] int32_t FinishStatement();
  uint8_t* Head() const { return head_; }
  void SetFirstRecord(uint32_t handle);
  void SetStatementClass(uint8_t statementClass);
  // The record a handle names, or null.
  uint8_t* RecordAt(uint32_t handle) const { return document_.ConvertOffset2Addr(handle); }
  // `code` with the error word index at `word`.
  int32_t Fail(int32_t code, int32_t word) {
    errorWord_ = word;
    return code;
  }

  // ---- Table references and markers ----
  // 0, or 3 when the list cannot grow.
  [[nodiscard]] int32_t AddTableRef(const TableRef& ref);
  // One reference of the current query block (table_references.cpp):
  // `number` receives its 1-based table number. Without an alias the same
  // database, table and kind of a block share a number; an alias names a
  // reference of its own. 0, 3, 538 for an alias the block already has, or
  // 515 for a name longer than its field.
  [[nodiscard]] int32_t AddTableReference(const char* database, const char* table, uint8_t kind, const char* alias,
                                          uint8_t& number);
  // The number of the reference a name (its alias, else its table name)
  // names, seen from the current block: its own references first, then
  // those of the blocks around it, never a sibling's; 0 for none.
  uint8_t FindTableReference(const char* database, const char* name, uint8_t kind) const;
  // A FROM list of the statement wrote `name` as a table's database.
  bool NamesDatabase(const char* name) const;
  // A reference of a FROM list: each one gets a number of its own; 538
  // when the name it exposes (its alias, else its table name) is one the
  // block's FROM list already exposes. 0, 3, 538, 515 or 505 past the
  // last number.
  [[nodiscard]] int32_t AddFromTableReference(const char* database, const char* table, uint8_t kind,
                                              const char* alias, uint8_t& number);
  static constexpr uint32_t kMostTableReferences = 255;
  // The table reference a WITH query's name is read through, at the
  // current level (the one of that name if the statement has it already).
  // 0, 3, 505 past the last number, 515 for a name longer than its field.
  [[nodiscard]] int32_t AddWithTableReference(const char* name, uint8_t& number);
  // A WITH query of that name is declared: in scope from the current
  // level (`inScope`), or anywhere in the statement.
  bool NamesWithQuery(const char* name, bool inScope) const;
  // A WITH query's scope has ended: no lookup sees its reference.
  void HideWithQuery(uint8_t number);
  static constexpr uint8_t kOutOfScopeLevel = 255;
  // The ordinal of the block being parsed, 0 outside blocks.
  uint8_t CurrentBlock() const { return blockAtLevel_[queryLevel_]; }
  // The level of the block being parsed, 0 outside blocks.
  uint8_t QueryLevel() const { return queryLevel_; }
  // While an operand of a set operation is read: the DUAL reference that
  // the operation's operands without FROM share (number 0 until the first
  // makes it), for the blocks at `level` only, as the server's parser
  // writes it; null otherwise.
  struct SharedDual {
    uint8_t number = 0;
    uint8_t level = 0;
  };
  SharedDual* operandDual = nullptr;
  // A nested query block opens and closes; 505 past the deepest level.
  [[nodiscard]] int32_t EnterQueryBlock();
  void LeaveQueryBlock();
  uint32_t TableRefCount() const { return tableRefCount_; }
  const TableRef* TableRefs() const { return tableRefs_.get(); }
  MarkerQueue& Markers() { return markers_; }
  // The levels of nesting open in the conditions and expressions being
  // parsed (core/parse/nesting_limit.h).
  int32_t& NestingDepth() { return nestingDepth_; }

  // ---- Conditions ----
  // Tests and benchmarks: `text` (never written) read as one condition
  // into a document of its own, after the head, with the table references
  // added before; `root` receives its CondNodeRecord (0: always true).
  // `aggregates`: a HAVING condition. 0 or the condition's code.
  [[nodiscard]] int32_t ParseConditionText(const char* text, size_t length, uint32_t& root, bool aggregates = false);

  // ---- State ----
  CBaseBson& Document() { return document_; }
  int32_t ErrorWord() const { return errorWord_; }
  uint8_t DatabaseNumber() const { return databaseNumber_; }
  // The data size the last build of the document asked for.
  uint32_t RequestedDataSize() const { return dataSize_; }
  // How often the document was built for the last statement.
  uint32_t BuildCount() const { return builds_; }
  // Tests: the data size the first build asks for, in place of the one
  // the text's length gives (0: the text's).
  void SetFirstDataSize(uint32_t size) { firstDataSize_ = size; }
  // Who knows the tables' columns (null: nobody, and NATURAL joins answer
  // 99); it must outlive the statements parsed with it.
  void SetColumnSource(const TableColumnSource* source) { columns_ = source; }
  const TableColumnSource* ColumnSource() const { return columns_; }
  // The select items' aliases of the statement: a function word that one
  // names (ORDER BY now after AS now) is that column, never the call.
  void NoteSelectAlias(const char* alias) { aliases_.emplace_back(alias); }
  bool NamesSelectAlias(const char* word, size_t length) const;

  // ---- Statement parsers ----
  [[nodiscard]] int32_t ParseBegin(const StatementCall& call);
  [[nodiscard]] int32_t ParseStartTransaction(const StatementCall& call);
  [[nodiscard]] int32_t ParseCommit(const StatementCall& call);
  [[nodiscard]] int32_t ParseRollback(const StatementCall& call);
  [[nodiscard]] int32_t ParseUse(const StatementCall& call);
  [[nodiscard]] int32_t ParseFix(const StatementCall& call);
  [[nodiscard]] int32_t ParseDrop(const StatementCall& call);
  [[nodiscard]] int32_t ParseTruncate(const StatementCall& call);
  [[nodiscard]] int32_t ParseSelect(const StatementCall& call);
  [[nodiscard]] int32_t ParseWith(const StatementCall& call);
  // The text being parsed: the private copy as its words were split, past
  // the enclosing parentheses a statement's head strips.
  std::string_view WorkingText() const { return workingText_; }

 private:
  friend class ClientStatementEntry;
  [[nodiscard]] int32_t GrowTokens(TokenList& list);
  bool NewReference(const char* database, const char* table, uint8_t kind, const char* alias, TableRef& ref) const;
  // Back to the state of a fresh parser, but for the document.
  void ResetStatementState();

  std::unique_ptr<TableRef[]> tableRefs_;
  uint32_t tableRefCount_ = 0;
  uint32_t tableRefCapacity_ = 16;
  int32_t errorWord_ = 0;
  CBaseBson document_;
  MarkerQueue markers_;
  uint8_t queryLevel_ = 0;
  uint8_t nextBlockOrdinal_ = 1;
  uint8_t databaseNumber_ = 0;
  uint8_t blockAtLevel_[32] = {};
  int32_t nestingDepth_ = 0;
  const KeywordBlock* keywords_ = nullptr;
  const TableColumnSource* columns_ = nullptr;
  std::vector<std::string> aliases_;

  uint8_t* head_ = nullptr;
  int32_t pagingA_ = 0;
  int32_t pagingB_ = 0;
  uint32_t dataSize_ = 0;
  uint32_t firstDataSize_ = 0;
  uint32_t builds_ = 0;
  std::vector<char> working_;  // the private copy of the text being parsed
  std::string_view workingText_;  // the part of it the words are split from
};

}  // namespace trelun::client
