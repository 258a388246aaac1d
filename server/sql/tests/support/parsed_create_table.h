#pragma once
// A CREATE TABLE text through the real statement parser, into an arena of
// its own, as the two phases of CREATE TABLE take it: the definition's
// handle and the file names of its CREATE record. The databases are the
// ones registered for the built-in CREATE parser (SetCreateTableDatabases);
// an unqualified name is in the session's current database.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/ddl_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/schema/create_table.h"
#include "server/sql/ddl_parser/built_in_parsers.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_parsers.h"

namespace trelun::testing {

// The session as the parser sees it: default sql_mode, utf8 connection
// collation and one current database.
class CreateTableSession final : public ParseSessionView {
 public:
  explicit CreateTableSession(uint8_t database) : database_(database) {}
  uint32_t SqlMode() const override { return 0; }
  bool CurrentDatabase(uint8_t& number) const override {
    number = database_;
    return true;
  }
  uint8_t Collation() const override { return 33; }
  void ClearDiagnostics() override {}
  int CurrentRecentIndex() const override { return 0; }
  const char* RecentStatement(int) const override { return nullptr; }
  void RemovePreparedStatement(const char*) override {}
  // The account that creates the tables holds every right.
  int32_t CheckServerRight(uint32_t) override { return kOk; }
  int32_t CheckTableRight(const ObjectInfo&, uint32_t) override { return kOk; }

 private:
  uint8_t database_;
};

class ParsedCreateTable {
 public:
  explicit ParsedCreateTable(uint8_t database) : session_(database), buffer_(kArenaBytes) {
    RegisterBuiltInParsers();  // a static one is made before the test environment runs
    parsers_ = BuiltInStatementParsers();
    parser_.arena = &arena_;
    parser_.parsers = &parsers_;
    parser_.session = &session_;
  }

  // The parser's code; kOk only for a CREATE TABLE of a column list (not
  // LIKE, not AS SELECT), whose call() is then ready.
  int32_t Parse(std::string_view text) {
    arena_.Reset();
    if (arena_.AttachWorkBuffer(0, buffer_.data(), static_cast<uint32_t>(buffer_.size()), 0) != 0) return -1;
    text_.assign(text);
    KeywordID first = 0;
    const int32_t rc =
        parser_.ParseStatement(text_.data(), static_cast<int32_t>(text_.size()), &first, &session_);
    if (rc != 0) return rc;
    if (parser_.Head() == nullptr) return -1;
    const auto create = Read<CreateRecord>(Read<uint32_t>(parser_.Head() + offsetof(StatementHeadRecord,
                                                                                   first_record)));
    if (create.kind != kCreateKindTable) return -1;
    const auto table = Read<CreateTableRecord>(create.definition);
    if (table.like != 0 || table.as_select != 0) return -1;
    call_ = AddTableCall{};
    call_.arena = &arena_;
    call_.table = create.definition;
    call_.data_file = Text(create.data_file);
    call_.tree_file = Text(create.tree_file);
    call_.kv_file = Text(create.key_value_file);
    (void)session_.CurrentDatabase(call_.current_database);
    return 0;
  }
  AddTableCall call(int64_t stamp) const {
    AddTableCall call = call_;
    call.stamp = stamp;
    return call;
  }
  CServiceBson& arena() { return arena_; }

 private:
  static constexpr size_t kArenaBytes = 0x400000;

  template <typename R>
  R Read(uint32_t handle) const {
    const uint8_t* place = arena_.ConvertOffset2Addr(handle);
    return place != nullptr ? LoadRecord<R>(place) : R{};
  }
  template <typename R>
  R Read(const uint8_t* place) const {
    return LoadRecord<R>(place);
  }
  const char* Text(uint32_t handle) const {
    return handle != 0 ? reinterpret_cast<const char*>(arena_.ConvertOffset2Addr(handle)) : nullptr;
  }

  CreateTableSession session_;
  std::vector<uint8_t> buffer_;
  CServiceBson arena_;
  StatementParsers parsers_{};
  ServerSqlParser parser_;
  std::string text_;
  AddTableCall call_;
};

}  // namespace trelun::testing
