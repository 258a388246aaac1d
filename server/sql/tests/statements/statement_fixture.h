#pragma once
// A parser with the built-in statement parsers over a statement arena, a
// session with prepared statements and user variables, and readers of the
// records a session or system statement leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/maps/trelun_map_cache.h"
#include "core/session/admin_statement_records.h"
#include "core/session/prepared_statement_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_parsers.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun::testing {

class StatementSession final : public ParseSessionView {
 public:
  uint32_t SqlMode() const override { return 0; }
  bool CurrentDatabase(uint8_t& number) const override {
    number = 0;
    return false;
  }
  uint8_t Collation() const override { return collation; }
  void ClearDiagnostics() override {}
  int CurrentRecentIndex() const override { return 0; }
  const char* RecentStatement(int) const override { return nullptr; }
  void RemovePreparedStatement(const char*) override {}
  void SetMessageText(const char* text) override { message = text; }
  // The account of these tests holds every right.
  int32_t CheckServerRight(uint32_t) override { return kOk; }
  int32_t CheckTableRight(const ObjectInfo&, uint32_t) override { return kOk; }
  CTrelunMapCache* PreparedStatements() override { return &prepared; }
  bool UserVariableText(std::string_view upperName, std::string_view& text) const override {
    auto it = variables.find(std::string(upperName));
    if (it == variables.end()) return false;
    text = it->second;
    return true;
  }

  uint8_t collation = 33;
  std::string message;
  CTrelunMapCache prepared;
  std::map<std::string, std::string> variables;
};

class StatementFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_.assign(0x100000, 0);
    parser_.session = &session_;
    parser_.arena = &arena_;
    parsers_ = BuiltInStatementParsers();
    parser_.parsers = &parsers_;
    Rebind();
  }

  void Rebind() {
    arena_.Reset();
    ASSERT_EQ(arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0), 0);
  }

  int32_t Parse(const std::string& sql) {
    Rebind();
    session_.message.clear();
    parser_.errorWord = 0;
    KeywordID first = 0;
    const int32_t rc = parser_.ParseStatement(sql.data(), static_cast<int32_t>(sql.size()), &first, &session_);
    EXPECT_EQ(arena_.BaseOffset(), 0u) << sql;
    return rc;
  }

  template <typename R>
  R Read(uint32_t handle) const {
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    EXPECT_NE(place, nullptr);
    return place != nullptr ? LoadRecord<R>(place) : R{};
  }
  std::vector<uint8_t> Bytes(uint32_t handle, size_t size) const {
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    return place != nullptr ? std::vector<uint8_t>(place, place + size) : std::vector<uint8_t>();
  }

  StatementHeadRecord Head() const { return LoadRecord<StatementHeadRecord>(parser_.Head()); }
  uint32_t First() const { return Head().first_record; }
  DdlObjectRecord Alter() const { return Read<DdlObjectRecord>(First()); }

  // The assignments of a SET or ALTER SYSTEM, in list order.
  struct Assignment {
    AlterSystemValue fixed;
    uint32_t handle;
    std::string name;  // the name field, or the user variable's name at 47
    std::string text;  // a text value
    int64_t number = 0;
  };
  std::vector<Assignment> Assignments() const {
    std::vector<Assignment> out;
    for (uint32_t h = Alter().detail; h != 0 && out.size() < 100; h = out.back().fixed.next) {
      Assignment a{Read<AlterSystemValue>(h), h, {}, {}, 0};
      const char* value = reinterpret_cast<const char*>(arena_.ConvertOffset2Addr(h)) + kAlterSystemValueFixed;
      a.name = std::string(ReadTextField(a.fixed.name));
      if (a.fixed.scope == static_cast<uint8_t>(AssignmentScope::kUserVariable)) a.name = value;
      if (a.fixed.value_type == kStoredText) a.text = value;
      if (a.fixed.value_type == kStoredInt) a.number = LoadRecord<int32_t>(reinterpret_cast<const uint8_t*>(value));
      if (a.fixed.value_type == kStoredBigint) a.number = LoadRecord<int64_t>(reinterpret_cast<const uint8_t*>(value));
      out.push_back(a);
    }
    return out;
  }

  // The size of a record: the distance to the record appended after it,
  // or to the statement's end.
  uint32_t SizeOf(uint32_t handle, uint32_t next) const { return (next != 0 ? next : Head().data_end) - handle; }

  std::vector<uint8_t> buffer_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  StatementParsers parsers_{};
  StatementSession session_;
};

}  // namespace trelun::testing
