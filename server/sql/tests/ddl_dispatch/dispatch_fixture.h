/*
 * Lets a test parse one statement and then look at both sides of the dispatch: the calls the kind
 * parsers received and the records written to the arena. Parse runs the statement through a table
 * whose create and alter entries are plain functions; these hand the running fixture's
 * RecordingKinds to the dispatcher by way of g_kinds. The records are then read from the statement
 * head on, each by its arena handle. SetUp has to install the table and g_kinds before the first
 * Parse.
 */
#pragma once
// A parser whose CREATE, DROP and ALTER go through the dispatchers with
// recording kind parsers, and readers of the records they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/ddl_parser/create_statement.h"
#include "server/sql/front/alter_dispatch.h"
#include "server/sql/front/create_dispatch.h"
#include "server/sql/front/drop_statement.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/records/ddl_statement_records.h"
#include "server/sql/tests/ddl_parser/stand_in_clauses.h"
#include "server/sql/tests/front/parse_fixture.h"

namespace trelun::testing {

// What a kind parser was handed.
struct KindCall {
  std::string kind;
  int32_t position = -1;   // CREATE TABLE: the name; views: the first option word
  // Column calls put their exclusive word limit here, and views the position of the VIEW word.
  int32_t count = -1;      // ALTER OBJECT and SYSTEM: the word count
  // Column calls store the ObjectDefinition of their part, and views leave it 0.
  uint32_t record = 0;     // the CreateRecord or DdlObjectRecord
  bool orReplace = false;
};

// Kind parsers that record their calls and answer `answer`; CREATE TABLE
// is the real parser over the stand-in clauses, and object columns are a
// parenthesized list they step over.
class RecordingKinds final : public CreateTableKinds {
 public:
  RecordingKinds() : CreateTableKinds(clauses_, nullptr) {}

  // Records the call and then runs the real parser, so `answer` has no effect on CREATE TABLE.
  int32_t CreateTable(ServerSqlParser& parser, TokenList& words, int32_t position, uint32_t create,
                      uint32_t table) override {
    calls.push_back({"table", position, -1, create});
    return CreateTableKinds::CreateTable(parser, words, position, create, table);
  }
  int32_t CreateObject(ServerSqlParser&, TokenList&, uint32_t create) override { return Record("object", create); }
  // On entry `end` is the exclusive limit of the search, on success the index of the matching
  // closing parenthesis. For ( a INT ) at words 3 to 6 with limit 7 the depth is 1 at word 3 and
  // back to 0 at word 6, so `end` becomes 6. Inner pairs such as VARCHAR(10) raise and lower the
  // depth without ending the list. A list that does not open at `first` or is not closed before
  // the limit gives 504 and leaves `end` as it was.
  int32_t ObjectColumns(ServerSqlParser&, TokenList& words, uint32_t object, int32_t first, int32_t& end) override {
    calls.push_back({"columns", first, end, object});
    if (first >= end || words.words[first][0] != '(') return 504;
    int32_t depth = 0;
    for (int32_t i = first; i < end; ++i) {
      if (words.words[i][0] == '(') ++depth;
      if (words.words[i][0] == ')' && --depth == 0) {
        end = i;
        return 0;
      }
    }
    return 504;
  }
  int32_t CreateDatabase(ServerSqlParser&, TokenList&, uint32_t create) override { return Record("database", create); }
  int32_t CreateUser(ServerSqlParser&, TokenList&, uint32_t create) override { return Record("user", create); }
  int32_t CreateRole(ServerSqlParser&, TokenList&, uint32_t create) override { return Record("role", create); }
  int32_t CreateTablespace(ServerSqlParser&, TokenList&, uint32_t head) override { return Record("tablespace", head); }
  int32_t CreateView(ServerSqlParser&, TokenList&, int32_t first, int32_t view, bool orReplace) override {
    calls.push_back({"view", first, view, 0, orReplace});
    return answer;
  }
  int32_t AlterTable(ServerSqlParser&, TokenList&, uint32_t head) override { return Record("alter table", head); }
  int32_t AlterObject(ServerSqlParser&, TokenList&, uint32_t head, int32_t count) override {
    return Record("alter object", head, count);
  }
  int32_t AlterIndex(ServerSqlParser&, TokenList&, uint32_t head) override { return Record("alter index", head); }
  int32_t AlterSystem(ServerSqlParser&, TokenList&, uint32_t head, int32_t count) override {
    return Record("alter system", head, count);
  }
  int32_t AlterTablespace(ServerSqlParser&, TokenList&, uint32_t head) override {
    return Record("alter tablespace", head);
  }
  int32_t AlterDatabase(ServerSqlParser&, TokenList&, uint32_t head) override { return Record("alter database", head); }
  int32_t AlterUser(ServerSqlParser&, TokenList&, uint32_t head) override { return Record("alter user", head); }

  std::vector<KindCall> calls;
  int32_t answer = 0;

 private:
  // The position stays -1, because the parsers that record through here are not handed one.
  int32_t Record(const char* kind, uint32_t record, int32_t count = -1) {
    calls.push_back({kind, -1, count, record});
    return answer;
  }

  DdlClauses clauses_ = StandInClauses();
};

// The table entries receive the parser and the call but no fixture, so the kinds reach them
// through this pointer, which each SetUp sets to its own kinds_.
inline RecordingKinds* g_kinds = nullptr;
inline int32_t CreateWithRecordingKinds(ServerSqlParser& parser, const StatementCall& call) {
  return ParseCreateWith(parser, call, *g_kinds);
}
inline int32_t AlterWithRecordingKinds(ServerSqlParser& parser, const StatementCall& call) {
  return ParseAlterWith(parser, call, *g_kinds);
}

class DispatchFixture : public ParseFixture {
 protected:
  void SetUp() override {
    ParseFixture::SetUp();
    // Starts from the built-in table so that DROP and the other statements keep their real
    // parsers; just create and alter are replaced.
    parsers_ = BuiltInStatementParsers();
    parsers_.create = CreateWithRecordingKinds;
    parsers_.alter = AlterWithRecordingKinds;
    parser_.parsers = &parsers_;
    g_kinds = &kinds_;
  }

  int32_t Parse(const std::string& sql) {
    Rebind();
    kinds_.calls.clear();
    // Cleared so that a word number left by an earlier statement cannot satisfy a check.
    // kinds_.answer is kept and applies until a test changes it.
    parser_.errorWord = -1;
    KeywordID first = 0;
    return parser_.ParseStatement(sql.data(), static_cast<int32_t>(sql.size()), &first, &session_);
  }

  template <typename R>
  R Read(uint32_t handle) const {
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    // A handle that does not resolve fails the test but still returns a zeroed record, as a fatal
    // assertion cannot be used in a function that returns a value.
    EXPECT_NE(place, nullptr);
    return place != nullptr ? LoadRecord<R>(place) : R{};
  }
  // Reads up to the first NUL. Unlike Read, a handle that does not resolve gives an empty text
  // without failing the test.
  std::string Text(uint32_t handle) const {
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    return place != nullptr ? std::string(reinterpret_cast<const char*>(place)) : std::string();
  }
  // The bytes of a record, for byte-exact comparisons.
  std::vector<uint8_t> Bytes(uint32_t handle, size_t size) const {
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    return place != nullptr ? std::vector<uint8_t>(place, place + size) : std::vector<uint8_t>();
  }
  StatementHeadRecord Head() const { return LoadRecord<StatementHeadRecord>(parser_.Head()); }
  uint32_t First() const { return Head().first_record; }

  StatementParsers parsers_{};
  RecordingKinds kinds_;
};

// A zeroed record of type R with `fill` applied, as bytes.
template <typename R, typename Fill>
std::vector<uint8_t> Expected(Fill fill) {
  R record{};
  fill(record);
  std::vector<uint8_t> bytes(sizeof(R));
  std::memcpy(bytes.data(), &record, sizeof(R));
  return bytes;
}

// Copies a text into a fixed field.
template <size_t N>
void Put(char (&field)[N], const char* text) {
  // Writes no NUL, so the field has to be zeroed beforehand, as it is in Expected. A text of N
  // characters or more fills the field and is cut there.
  std::memcpy(field, text, std::min(N, std::strlen(text)));
}

}  // namespace trelun::testing
