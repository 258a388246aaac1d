#pragma once
// ServerSqlParser: the parser object of the SQL front end. One object parses one
// statement at a time into its statement buffer (`arena`); every statement,
// clause and token parser is one of its operations. Owners create it on
// their stack, set `arena` and, where they have them, `session`,
// `keywordBlock` and the lookups, parse, read the records and drop it. It
// belongs to one thread.
#include <cstddef>
#include <cstdint>

#include "core/maps/map_field_name.h"
#include "core/parse/keyword_table.h"
#include "core/parse/quoted_text.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/front/token_list.h"

namespace trelun {

class PlaceholderList;
class CServiceBson;
class ExpressionSeams;
class ParseSessionView;
struct ValueCell;
struct StatementParsers;

// The column names of the tables a statement names so far; the table-slot
// reader fills it. A keyword that is such a column reads as a name.
class TableColumnLookup {
 public:
  virtual ~TableColumnLookup() = default;
  virtual bool HasColumn(const char* upper_name) const = 0;
};

class ServerSqlParser {
 public:
  // Nesting levels of query blocks (1 to 35) and query-block and table
  // numbers (one byte each, 1 to 255).
  static constexpr int kMaxQueryDepth = 35;
  static constexpr int kMaxQueryBlocks = 255;
  static constexpr int kMaxTableSlots = 255;
  // A name of up to 64 bytes (the longest MySQL takes) and its NUL.
  static constexpr uint32_t kNameBufferSize = 65;
  static constexpr uint32_t kUpperNameBufferSize = 512;
  static constexpr uint32_t kMessageArgumentSize = 512;

  ServerSqlParser();
  ~ServerSqlParser();
  ServerSqlParser(const ServerSqlParser&) = delete;
  ServerSqlParser& operator=(const ServerSqlParser&) = delete;

  // ---- Statement entries (statement_entry.cpp) ----
  // Parses one statement: its head, a copy of its text and the records of
  // its kind, into `arena`. `firstWord` receives the first word's id as soon
  // as it is known. The text is only read.
  [[nodiscard]] int32_t ParseStatement(const char* text, int32_t length, KeywordID* firstWord,
                                       ParseSessionView* sessionView);
  // CREATE or ALTER of a procedure, function, trigger or event.
  [[nodiscard]] int32_t ParseRoutineDefinition(const char* text, int32_t length, KeywordID* firstWord,
                                               ParseSessionView* sessionView);
  // The end of every statement parser: data end and used size into the
  // head; 530 when they differ.
  [[nodiscard]] int32_t FinishStatement();
  // The head of the statement being parsed (null before it is written).
  uint8_t* Head() const;

  // ---- Words ----
  // Cuts text[start, end) into `list`. `text` may be replaced by a private
  // copy; `sharedText` is non-zero while it is still the caller's and is
  // cleared when the copy is made. kOk, or kOutOfMemory when the statement
  // buffer is full (the list keeps the words added before).
  [[nodiscard]] int32_t SplitWords(char** text, int32_t end, int32_t* sharedText, int32_t start, TokenList& list);
  [[nodiscard]] int32_t AddToken(const char* word, int32_t offset, int32_t length, bool escaped, TokenKind kind,
                                 TokenList& list);
  KeywordID GetWordID(const char* word, int32_t length) const;
  // 0 past the list's end; the cached id otherwise, with the rules that make
  // a keyword a name next to '.', '->' and '<-', and when it is a column.
  KeywordID GetTokenID(TokenList& list, int32_t index);
  bool IsKnownColumnName(const char* upper_name) const;

  // ---- Token readers (token_readers.cpp) ----
  // Each reads `n` bytes of `word` and writes within the room it is given.
  // out: longest + 1 bytes; 0 for a name longer than `longest` bytes.
  int32_t GetNameToken(const char* word, int32_t n, char* out, int32_t longest = kNameBufferSize - 1) const;
  int32_t GetAccountName(const char* word, int32_t n, char* out) const;    // out: kNameBufferSize
  int32_t CopyStringLiteral(const char* word, int32_t n, char* out, int32_t room) const;
  [[nodiscard]] int32_t GetStringValue(const char* word, int32_t n, ValueCell& cell);
  int32_t GetPasswordText(const char* word, int32_t n, char* out, int32_t room) const;
  // out: kUpperNameBufferSize; 25 for a word that does not fit or a lone quote.
  [[nodiscard]] int32_t GetUpperName(const char* word, int32_t n, char* out, int32_t& outLength) const;

  // ---- Limits the block and table parsers check ----
  // Enters a nested query block and gives its number; 505 beyond 35 levels
  // or 255 blocks.
  [[nodiscard]] int32_t EnterQueryBlock(uint8_t& number);
  void LeaveQueryBlock();
  // 505 when a statement would get a table slot beyond the 255th.
  [[nodiscard]] int32_t CheckTableSlotRoom() const;

  // ---- Table slots (table_slots.cpp) ----
  // The slot of a reference without alias: one slot per schema, name and
  // kind in a query block (WITH queries: in the statement). `number`
  // receives the table number. 0, 3, 4 (a graph reference to an object of
  // another kind), 655 beyond 255 slots, or a lookup failure; a name the
  // catalogue does not know gets a slot without object and its name in
  // messageArgument.
  [[nodiscard]] int32_t AddTableSlot(const char* schema, const char* name, uint8_t kind, uint8_t& number);
  // The slot of a reference with an alias: 538 when a slot of this query
  // block already has that alias.
  [[nodiscard]] int32_t AddAliasedTableSlot(const char* schema, const char* name, uint8_t kind, const char* alias,
                                            uint8_t& number);
  // The slot of one FROM-list reference: 538 when another reference of the
  // list's query block already exposes the same name (alias, else table
  // name); two references never share a slot.
  [[nodiscard]] int32_t AddFromTableSlot(const char* schema, const char* name, uint8_t kind, const char* alias,
                                         uint8_t& number);
  // 0 and the object, 302 (the name into messageArgument), or the lookup's code.
  [[nodiscard]] int32_t LookupTableObject(const char* name, ObjectInfo*& object, const char* schema);
  uint8_t CurrentQueryBlock() const { return queryBlockAtDepth[queryDepth]; }

  // errorWord at word `at` of `list`, and errorOffset where that word (past
  // the list: the end of the text it was cut from) lies in the statement.
  void MarkErrorWord(const TokenList& list, int32_t at);

  // ---- Session modes (defaults without a session) ----
  bool AnsiQuotes() const;
  QuoteRules Quotes() const;
  uint8_t Collation() const;

  // ---- Fields ----
  CServiceBson* arena = nullptr;
  int32_t tableCount = 0;
  int32_t definitionKeyword = 0;  // TRIGGER while a stored-routine definition is parsed
  uint8_t queryBlockAtDepth[kMaxQueryDepth + 1] = {};
  uint8_t queryDepth = 0;
  uint8_t queryBlockCounter = 1;
  uint8_t databaseNumber = 0;
  int32_t errorWord = 0;
  // Where in the statement's text the parse found its fault: the offset
  // of the first word it could not take, or of the text's end; -1 while
  // no parser has named a word (or the word lay in another text, a view's).
  int32_t errorOffset = -1;
  int32_t usesLockFunction = 0;
  CMapFieldName columnNames;
  void* withList = nullptr;
  ParseSessionView* session = nullptr;
  const KeywordBlock* keywordBlock = nullptr;
  const TableColumnLookup* tableColumns = nullptr;
  // The parsers the statement entry dispatches to (null: the built-in set).
  const StatementParsers* parsers = nullptr;
  uint8_t* routineRecord = nullptr;
  // Tables, query blocks, JSON paths and the routine context of the
  // expression parser (null: none of them).
  ExpressionSeams* expressionSeams = nullptr;
  // The statement's table slots (tableCount of them) and the catalogue
  // lookup behind them (null: no table is known).
  TableSlotArray tableSlots;
  const TableObjectLookup* tableObjects = nullptr;
  // The placeholders read so far (null: not kept).
  PlaceholderList* parameters = nullptr;
  // Whether constant folding reaches the function bodies; false folds no
  // call, as the client library's parse does (its golden test).
  bool foldCalls = true;
  // The argument of the statement's error message (a name or a token).
  char messageArgument[kMessageArgumentSize] = {};
  // The levels of nesting open in the conditions and expressions being
  // parsed (server/sql/front/nesting_depth.h).
  int32_t expressionDepth = 0;
  // While a view's query is parsed in place of the view's name: the view's
  // database, which table names without one are read in, and how many
  // views deep the parse is.
  char viewSchema[kNameBufferSize] = {};
  uint8_t viewDepth = 0;
  // The first table slot whose WITH query a name may read: a view's query
  // sees only its own WITH queries, never the statement's around it.
  int32_t withScopeFloor = 0;
  // While the query a SHOW statement stands for is parsed: the server's
  // own text, whose derived tables need no alias as a client's do.
  bool generatedText = false;
  // While an operand of a set operation is read: the DUAL slot that the
  // operands of that operation without FROM share (number 0 until the
  // first makes it), for the blocks at `depth` only; null otherwise.
  // `SELECT 1 UNION ALL SELECT 2 …` of hundreds of operands then needs one
  // table number, not one each (a block's plan tells its tables apart by
  // their numbers in a mask of 64).
  struct SharedDual {
    uint8_t number = 0;
    uint8_t depth = 0;
  };
  SharedDual* operandDual = nullptr;

 private:
  friend class StatementEntry;
  const KeywordBlock& Keywords() const;
  [[nodiscard]] int32_t GrowTokens(TokenList& list);

  // The statement head: the arena's main buffer never moves.
  uint8_t* head_ = nullptr;
  // The parse's copy of the statement text, which token lists point into.
  const char* statementText_ = nullptr;
  int32_t statementLength_ = 0;
  bool hasHead_ = false;
};

}  // namespace trelun
