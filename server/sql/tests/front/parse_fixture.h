#pragma once
// A parser bound to a statement arena, and a session whose modes, ring of
// recent statements and prepared statements the tests set.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"

namespace trelun::testing {

class FakeParseSession final : public ParseSessionView {
 public:
  uint32_t SqlMode() const override { return sql_mode; }
  bool CurrentDatabase(uint8_t& number) const override {
    number = database;
    return database != 0;
  }
  bool CurrentDatabaseName(std::string_view& name) const override {
    name = database_name;
    return !database_name.empty();
  }
  uint8_t Collation() const override { return collation; }
  void ClearDiagnostics() override { ++diagnostics_cleared; }
  int CurrentRecentIndex() const override { return current_recent; }
  const char* RecentStatement(int index) const override {
    return recent[static_cast<size_t>(index)].empty() ? nullptr : recent[static_cast<size_t>(index)].c_str();
  }
  void RemovePreparedStatement(const char* name) override { removed.push_back(name); }
  // The rights of the session's account: every right unless a test takes
  // some away.
  int32_t CheckServerRight(uint32_t bits) override {
    return known_account && (server_rights & bits) == bits ? kOk : kAccessDenied;
  }
  int32_t CheckTableRight(const ObjectInfo&, uint32_t bits) override {
    // No bits asks for any right on the table.
    if (bits == 0) return table_rights != 0 ? kOk : kTableAccessDenied;
    return (table_rights & bits) == bits ? kOk : kTableAccessDenied;
  }

  uint32_t sql_mode = 0;
  uint8_t database = 0;
  std::string database_name;
  uint8_t collation = 33;
  int diagnostics_cleared = 0;
  int current_recent = 0;
  std::array<std::string, kRecentStatements> recent{};
  std::vector<std::string> removed;
  bool known_account = true;
  uint32_t server_rights = ~0u;
  uint32_t table_rights = ~0u;
};

class ParseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_.assign(0x200000, 0);
    ASSERT_EQ(arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0), 0);
    parser_.arena = &arena_;
    parser_.session = &session_;
  }

  // An empty statement buffer again, as the session gives every statement.
  void Rebind() {
    arena_.Reset();
    ASSERT_EQ(arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0), 0);
  }

  // The words of `text` as the parser cuts them.
  std::vector<std::string> Words(const std::string& text, TokenList* out = nullptr) {
    texts_.push_back(text);
    char* p = texts_.back().data();
    int32_t shared = 1;
    TokenList list;
    EXPECT_EQ(parser_.SplitWords(&p, static_cast<int32_t>(text.size()), &shared, 0, list), 0);
    std::vector<std::string> words;
    for (int32_t i = 0; i < list.count; ++i) words.emplace_back(list.words[i], static_cast<size_t>(list.lengths[i]));
    if (out != nullptr) *out = list;
    return words;
  }

  std::vector<uint8_t> buffer_;
  CServiceBson arena_;
  ServerSqlParser parser_;
  FakeParseSession session_;
  std::deque<std::string> texts_;
};

}  // namespace trelun::testing
