/*
 * Feeds SQL text to ServerSqlParser over one 4 MiB buffer and hands the resulting arena records
 * back as plain copies. SetUp wires arena, session and parser table together, and swaps in a
 * CREATE parser that reaches the test's clauses and databases through two globals. Parse and
 * AlterColumn both rebind the arena before working, so a handle is good only until the next such
 * call. The readers start at the statement head and follow handles from record to record, which
 * makes sense only after a CREATE TABLE that parsed.
 */
#pragma once
// A parser over a statement arena with the stand-in clauses, a session
// whose current database and message text the tests see, and readers of
// the records a CREATE TABLE leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/session/ddl_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/alter_column.h"
#include "server/sql/ddl_parser/create_statement.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/ddl_parser/stand_in_clauses.h"

namespace trelun::testing {

class DdlSession final : public ParseSessionView {
 public:
  uint32_t SqlMode() const override { return 0; }
  // Number 0 stands for no database selected: it is still written to the output, but the result is
  // false. Sessions start that way, so a test that needs a current database sets the field first.
  bool CurrentDatabase(uint8_t& number) const override {
    number = database;
    return database != 0;
  }
  uint8_t Collation() const override { return 33; }
  void ClearDiagnostics() override {}
  int CurrentRecentIndex() const override { return 0; }
  const char* RecentStatement(int) const override { return nullptr; }
  void RemovePreparedStatement(const char*) override {}
  void SetMessageText(const char* text) override { message = text; }
  // The account of these tests holds every right.
  int32_t CheckServerRight(uint32_t) override { return kOk; }
  int32_t CheckTableRight(const ObjectInfo&, uint32_t) override { return kOk; }

  uint8_t database = 0;
  std::string message;
};

class FakeDatabases final : public DatabaseNames {
 public:
  // Names match exactly, case included, and a miss leaves the output number untouched.
  bool FindDatabase(const char* name, uint8_t& number) const override {
    for (const auto& [n, text] : names) {
      if (text == name) {
        number = n;
        return true;
      }
    }
    return false;
  }
  bool DatabaseName(uint8_t number, char* out) const override {
    auto it = names.find(number);
    if (it == names.end()) return false;
    // Clearing the whole field first supplies the zero after the name, since the copy below brings
    // none. A name added to the map must therefore be shorter than kObjectNameField.
    std::memset(out, 0, kObjectNameField);
    std::memcpy(out, it->second.data(), it->second.size());
    return true;
  }
  std::map<uint8_t, std::string> names{{7, "shop"}, {9, "db2"}};
};

// What the CREATE parser of a test uses.
inline const DdlClauses* g_clauses = nullptr;
inline const DatabaseNames* g_databases = nullptr;
// A plain function has no fixture to refer to, so the clauses and databases come from the globals.
// SetUp must have run first, because the clauses pointer is dereferenced unchecked.
inline int32_t TestCreateParser(ServerSqlParser& parser, const StatementCall& call) {
  return ParseCreateStatementWith(parser, call, *g_clauses, g_databases);
}

class DdlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_.assign(0x400000, 0);
    ASSERT_EQ(arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0), 0);
    parser_.arena = &arena_;
    parser_.session = &session_;
    parsers_ = BuiltInStatementParsers();
    // Only the CREATE entry is replaced; every other statement, ALTER TABLE among them, keeps its
    // built-in parser.
    parsers_.create = TestCreateParser;
    parser_.parsers = &parsers_;
    g_clauses = &clauses_;
    g_databases = &databases_;
  }

  // Starts the arena again over the same bytes without clearing them, so old records may still lie
  // there until overwritten. Copy out what a test needs before parsing again.
  void Rebind() {
    arena_.Reset();
    ASSERT_EQ(arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0), 0);
  }

  int32_t Parse(const std::string& sql) {
    Rebind();
    session_.message.clear();
    KeywordID first = 0;
    const int32_t rc = parser_.ParseStatement(sql.data(), static_cast<int32_t>(sql.size()), &first, &session_);
    // Checked for refused statements too: whatever base the parser moves to while working, it has
    // to be back at 0 on every return path.
    EXPECT_EQ(arena_.BaseOffset(), 0u) << sql;
    return rc;
  }

  template <typename R>
  R Read(uint32_t handle) const {
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    EXPECT_NE(place, nullptr);
    // A handle that does not resolve fails the test without stopping it, and the caller gets a
    // value-initialized record instead of a read through null.
    return place != nullptr ? LoadRecord<R>(place) : R{};
  }
  std::string Text(uint32_t handle) const {
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    return place != nullptr ? std::string(reinterpret_cast<const char*>(place)) : std::string();
  }

  uint32_t CreateHandle() const {
    // Loads just the one handle out of the head record; Create, Table and the list readers all
    // hang from it.
    return LoadRecord<uint32_t>(parser_.Head() + offsetof(StatementHeadRecord, first_record));
  }
  CreateRecord Create() const { return Read<CreateRecord>(CreateHandle()); }
  CreateTableRecord Table() const { return Read<CreateTableRecord>(Create().definition); }
  std::vector<ColumnDefinition> Columns() const {
    std::vector<ColumnDefinition> out;
    // The next handle is taken from the copy just stored, and 0 ends the list. The cap of 300 ends
    // the walk even if a broken list loops back on itself.
    for (uint32_t h = Table().first_column; h != 0 && out.size() < 300; h = out.back().next) {
      out.push_back(Read<ColumnDefinition>(h));
    }
    return out;
  }
  std::vector<ObjectKeyRecord> Keys() const {
    std::vector<ObjectKeyRecord> out;
    for (uint32_t h = Table().first_key; h != 0 && out.size() < 300; h = out.back().next) {
      out.push_back(Read<ObjectKeyRecord>(h));
    }
    return out;
  }
  std::vector<CheckConstraintRecord> Checks() const {
    std::vector<CheckConstraintRecord> out;
    for (uint32_t h = Table().first_check; h != 0 && out.size() < 300; h = out.back().next) {
      out.push_back(Read<CheckConstraintRecord>(h));
    }
    return out;
  }
  // The first column of CREATE TABLE t (c <definition>).
  int32_t BodyColumn(const std::string& definition, ColumnDefinition& column) {
    const int32_t rc = Parse("CREATE TABLE t (c " + definition + ")");
    // The records are walked only after a successful parse; on an error the caller gets an empty
    // definition with the code.
    const auto columns = rc == 0 ? Columns() : std::vector<ColumnDefinition>{};
    column = columns.empty() ? ColumnDefinition{} : columns.front();
    return rc;
  }
  // The definition as ALTER TABLE ... ADD c <definition> reads it.
  int32_t AlterColumn(const std::string& definition, ColumnDefinition& column, uint32_t& indexSlot,
                      int32_t* next = nullptr) {
    Rebind();
    texts_.push_back(definition);
    // The splitter takes a mutable pointer, so it works on a stored copy of the definition. A
    // deque leaves earlier elements in place when it grows, so texts and token lists from previous
    // calls stay where they were.
    char* text = texts_.back().data();
    int32_t shared = 1;
    TokenList list;
    EXPECT_EQ(parser_.SplitWords(&text, static_cast<int32_t>(definition.size()), &shared, 0, list), 0);
    lists_.push_back(list);
    uint32_t handle = 0;
    uint8_t* place = nullptr;
    // The statement head comes first in every statement: no record has the handle 0.
    EXPECT_EQ(AllocRecord(arena_, StatementRecord::kStatementHead, place, handle), 0);
    EXPECT_EQ(AllocRecord(arena_, static_cast<uint32_t>(sizeof(ColumnDefinition)), place, handle), 0);
    // The text starts at the type, as in "INT NOT NULL", so the reader never meets a column name.
    // The record is given the name "c" beforehand, with the rest of the field zero.
    ColumnDefinition named{};
    std::memcpy(named.name, "c", 1);
    StoreRecord(place, named);
    const DdlTokens tokens(parser_, lists_.back());
    ColumnReader reader(tokens, clauses_, ColumnGrammar::kAlter);
    AlterColumnKeys keys(arena_, indexSlot);
    ColumnStatementFlags flags;
    int32_t after = 0;
    const int32_t rc = reader.ParseColumnDefinition(list.count, 0, after, handle, keys, flags);
    if (next != nullptr) *next = after;
    EXPECT_EQ(arena_.BaseOffset(), 0u) << definition;
    // Read back whatever the result code, so after an error the column shows the record as the
    // reader left it.
    column = Read<ColumnDefinition>(handle);
    return rc;
  }

  std::vector<uint8_t> buffer_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  DdlSession session_;
  FakeDatabases databases_;
  DdlClauses clauses_ = StandInClauses();
  StatementParsers parsers_{};
  std::deque<std::string> texts_;
  std::deque<TokenList> lists_;
};

}  // namespace trelun::testing
