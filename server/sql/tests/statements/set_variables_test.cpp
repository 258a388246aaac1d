// SET through the parser into the session's values, read back through @@.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/session/user_variables.h"
#include "core/text/sql_mode.h"
#include "core/values/cell/value_cell_ops.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/catalog/views/system_variables.h"
#include "server/sql/exec/set_session_variables.h"
#include "server/sql/tests/statements/statement_fixture.h"
#include "server/system/sessions/global_session_defaults.h"
#include "server/system/sessions/session_info.h"

namespace trelun::testing {
namespace {

class SetVariablesTest : public StatementFixture {
 protected:
  // Parses and applies the statement; its code.
  int32_t Set(const std::string& sql) {
    EXPECT_EQ(Parse(sql), 0) << sql;
    return ApplySetAssignments(arena_, Alter().detail, session_, evaluate_);
  }
  std::string Read(const std::string& name) {
    ValueCell cell{};
    const int32_t code = GetSystemVariableValue(pool_, &image_, &session_, name, cell, VariableScope::kSession, false);
    if (code != kOk) return "code " + std::to_string(code);
    switch (cell.type) {
      case ValueType::Varchar: return std::string(cell.Text(), cell.length - 1);
      case ValueType::Int: return std::to_string(cell.Int());
      case ValueType::Bigint: return std::to_string(cell.Bigint());
      default: return "NULL";
    }
  }

  SessionInfo session_;
  std::vector<uint8_t> file_bytes_ = std::vector<uint8_t>(static_cast<size_t>(kSystemFirstBlockOffset));
  SystemFileImage image_{file_bytes_.data(), file_bytes_.size()};
  CTrelunBufferPool pool_;
  // Expressions evaluate to this text.
  std::string expression_text_ = "NO_ZERO_DATE,ANSI_QUOTES";
  EvaluateSetValue evaluate_ = [this](uint32_t, ValueCell& value) {
    value.SetStringRef(expression_text_.c_str(), static_cast<uint32_t>(expression_text_.size() + 1), 0);
    return kOk;
  };
};

TEST_F(SetVariablesTest, WhatStockClientsAndDumpsSetReadsBack) {
  ASSERT_EQ(Set("SET NAMES gbk, foreign_key_checks = 0, time_zone = '+08:00'"), kOk);
  EXPECT_EQ(Read("character_set_client"), "gbk");
  EXPECT_EQ(Read("character_set_results"), "gbk");
  EXPECT_EQ(Read("collation_connection"), "gbk_chinese_ci");
  EXPECT_EQ(Read("foreign_key_checks"), "0");
  EXPECT_EQ(Read("time_zone"), "+08:00");

  ASSERT_EQ(Set("SET NAMES utf8mb4 COLLATE utf8mb4_bin, unique_checks = OFF, sql_notes = 0, autocommit = 0"), kOk);
  EXPECT_EQ(Read("character_set_connection"), "utf8mb4");
  EXPECT_EQ(Read("collation_connection"), "utf8mb4_bin");
  EXPECT_EQ(Read("unique_checks"), "0");
  EXPECT_EQ(Read("sql_notes"), "0");
  EXPECT_EQ(Read("autocommit"), "0");

  ASSERT_EQ(Set("SET sql_mode = 'NO_AUTO_VALUE_ON_ZERO', character_set_client = utf8"), kOk);
  EXPECT_EQ(Read("sql_mode"), "NO_AUTO_VALUE_ON_ZERO");
  EXPECT_EQ(Read("character_set_client"), "utf8");
  ASSERT_EQ(Set("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"), kOk);
  EXPECT_EQ(Read("tx_isolation"), "READ-COMMITTED");
  ASSERT_EQ(Set("SET @@session.transaction_isolation = 'serializable', wait_timeout = 50"), kOk);
  EXPECT_EQ(Read("transaction_isolation"), "SERIALIZABLE");
  EXPECT_EQ(Read("wait_timeout"), "50");
  ASSERT_EQ(Set("SET sql_mode = 'TRADITIONAL'"), kOk);
  EXPECT_EQ(Read("sql_mode"),
            "STRICT_TRANS_TABLES,STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,"
            "NO_ENGINE_SUBSTITUTION,NO_ZERO_DATE,NO_ZERO_IN_DATE");
  // A value left to the executor, and DEFAULT.
  ASSERT_EQ(Set("SET sql_mode = CONCAT(@a, ''), time_zone = DEFAULT"), kOk);
  EXPECT_EQ(Read("sql_mode"), "ANSI_QUOTES,NO_ZERO_DATE");
  EXPECT_EQ(Read("time_zone"), "SYSTEM");
  // DEFAULT is the global mode new sessions take (it was the empty mode).
  const uint32_t global_mode = SessionDefaults().sql_mode();
  SessionDefaults().set_sql_mode(sql_mode::kStrictAllTables | sql_mode::kNoZeroInDate);
  EXPECT_EQ(Set("SET sql_mode = DEFAULT"), kOk);
  EXPECT_EQ(Read("sql_mode"), "STRICT_ALL_TABLES,NO_ZERO_IN_DATE");
  SessionDefaults().set_sql_mode(global_mode);
  // Time-outs beyond their range are brought within it.
  ASSERT_EQ(Set("SET wait_timeout = 0"), kOk);
  EXPECT_EQ(Read("wait_timeout"), "1");
}

// What the dump, import and admin tools set besides: optimizer_switch's
// commands change only the flags they name and DEFAULT gives every flag
// back; character_set_database and collation_database stand until DEFAULT
// (or the next USE); sql_log_off reads back as set. A refused value leaves
// the flags as they were.
TEST_F(SetVariablesTest, WhatTheDumpImportAndAdminToolsSetReadsBack) {
  const std::string all = Read("optimizer_switch");
  EXPECT_EQ(all.find("=off"), all.find("batched_key_access=off") + 18) << all;
  ASSERT_EQ(Set("SET optimizer_switch = 'semijoin=off'"), kOk);
  const std::string without_semijoin = Read("optimizer_switch");
  EXPECT_NE(without_semijoin.find(",semijoin=off,"), std::string::npos) << without_semijoin;
  EXPECT_EQ(Set("SET optimizer_switch = 'semijoin=on,semijoin=off'"), kVariableWrongValue);
  EXPECT_EQ(Set("SET optimizer_switch = 'no_such_flag=on'"), kVariableWrongValue);
  EXPECT_EQ(Set("SET optimizer_switch = 3"), kVariableWrongValue);
  EXPECT_EQ(Read("optimizer_switch"), without_semijoin);
  ASSERT_EQ(Set("SET optimizer_switch = DEFAULT"), kOk);
  EXPECT_EQ(Read("optimizer_switch"), all);
  ASSERT_EQ(Set("SET optimizer_switch = 'mrr=off'"), kOk);
  ASSERT_EQ(Set("SET optimizer_switch = 'default'"), kOk);
  EXPECT_EQ(Read("optimizer_switch"), all);

  const std::string database_charset = Read("character_set_database");
  ASSERT_EQ(Set("SET @@character_set_database = binary"), kOk);
  EXPECT_EQ(Read("character_set_database"), "binary");
  EXPECT_EQ(Read("collation_database"), "binary");
  ASSERT_EQ(Set("SET collation_database = 'utf8mb4_bin'"), kOk);
  EXPECT_EQ(Read("character_set_database"), "utf8mb4");
  EXPECT_EQ(Read("collation_database"), "utf8mb4_bin");
  ASSERT_EQ(Set("SET character_set_database = DEFAULT"), kOk);
  EXPECT_EQ(Read("character_set_database"), database_charset);

  EXPECT_EQ(Read("sql_log_off"), "0");
  ASSERT_EQ(Set("SET sql_log_off = 1"), kOk);
  EXPECT_EQ(Read("sql_log_off"), "1");
  ASSERT_EQ(Set("SET sql_log_off = DEFAULT"), kOk);
  EXPECT_EQ(Read("sql_log_off"), "0");
}

// GROUP_CONCAT's limit: 1024 in a new session, MySQL's floor of 4, DEFAULT
// back to 1024.
TEST_F(SetVariablesTest, GroupConcatMaxLen) {
  EXPECT_EQ(Read("group_concat_max_len"), "1024");
  ASSERT_EQ(Set("SET group_concat_max_len = 4"), kOk);
  EXPECT_EQ(Read("group_concat_max_len"), "4");
  EXPECT_EQ(session_.variables.group_concat_max_len, 4u);
  ASSERT_EQ(Set("SET @@session.group_concat_max_len = 1"), kOk);
  EXPECT_EQ(Read("group_concat_max_len"), "4");
  ASSERT_EQ(Set("SET group_concat_max_len = 5000000000"), kOk);
  EXPECT_EQ(Read("group_concat_max_len"), "5000000000");
  ASSERT_EQ(Set("SET group_concat_max_len = DEFAULT"), kOk);
  EXPECT_EQ(Read("group_concat_max_len"), "1024");
  EXPECT_EQ(Set("SET group_concat_max_len = 'long'"), kVariableWrongType);
}

TEST_F(SetVariablesTest, RefusalsChangeNothing) {
  struct Case {
    const char* sql;
    int32_t code;
  };
  const Case cases[] = {
      {"SET nosuch = 1", kUnknownSystemVariable},
      {"SET autocommit = 2", kVariableWrongValue},
      {"SET autocommit = 'maybe'", kVariableWrongValue},
      {"SET foreign_key_checks = NULL", kVariableWrongValue},
      {"SET sql_mode = 'NO_SUCH_MODE'", kVariableWrongValue},
      {"SET time_zone = '+14:00'", kVariableWrongValue},
      {"SET time_zone = 'Mars/Base'", kVariableWrongValue},
      {"SET tx_isolation = 'SOMETIMES'", kVariableWrongValue},
      {"SET wait_timeout = 'ten'", kVariableWrongType},
      {"SET wait_timeout = 1.5", kVariableWrongType},
      {"SET GLOBAL autocommit = 0", kVariableSessionOnly},
      {"SET max_connections = 10", kVariableGlobalOnly},
      {"SET GLOBAL version = 'x'", kVariableReadOnly},
  };
  for (const Case& c : cases) {
    // The first assignment is good: it is not taken either.
    EXPECT_EQ(Set(std::string("SET sql_notes = 0, ") + (c.sql + 4)), c.code) << c.sql;
    EXPECT_EQ(Read("sql_notes"), "1") << c.sql;
    EXPECT_EQ(Read("autocommit"), "1") << c.sql;
  }
  // NULL is a value character_set_results takes (no conversion); the
  // parser already refuses it for the other character sets.
  EXPECT_EQ(Set("SET character_set_results = NULL"), kOk);
  EXPECT_EQ(Read("character_set_results"), "NULL");
}

// User variables are evaluated with the other values and assigned only
// once every value passed; a failing statement leaves them unset.
TEST_F(SetVariablesTest, UserVariablesGoWithTheStatement) {
  expression_text_ = "STRICT_ALL_TABLES";
  // Without a ring of its own the session takes no user variable.
  EXPECT_EQ(Set("SET sql_notes = 0, @w = 1"), kNullArgument);
  EXPECT_EQ(Read("sql_notes"), "1");
  session_.core.userVariables = NewUserVariableRing();
  ASSERT_NE(session_.core.userVariables, nullptr);
  auto user = [this](const char* name) -> std::string {
    UserVariable* v = FindUserVariable(session_.core, name, static_cast<int32_t>(std::strlen(name)));
    if (v == nullptr) return "unset";
    return std::string(reinterpret_cast<const char*>(v->Value()), static_cast<size_t>(v->valueLength));
  };
  struct Case {
    const char* sql;
    int32_t code;
    const char* variable;
    const char* value;
  } cases[] = {
      {"SET @x = 1, SESSION MAX_ALLOWED_PACKET = 1024", kSessionVariableReadOnly, "X", "unset"},
      {"SET @y = 2, nosuch = 1", kUnknownSystemVariable, "Y", "unset"},
      {"SET tx_isolation = 'chaos', @z = 3", kVariableWrongValue, "Z", "unset"},
      {"SET @OLD_SQL_MODE = @@SQL_MODE, SQL_MODE = 'NO_AUTO_VALUE_ON_ZERO'", kOk, "OLD_SQL_MODE", "STRICT_ALL_TABLES"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Set(c.sql), c.code) << c.sql;
    EXPECT_EQ(user(c.variable), c.value) << c.sql;
  }
  EXPECT_EQ(Read("sql_mode"), "NO_AUTO_VALUE_ON_ZERO");
  EXPECT_EQ(Read("tx_isolation"), "REPEATABLE-READ");
  FreeUserVariableRing(session_.core.userVariables);
  session_.core.userVariables = nullptr;
}

// SET GLOBAL writes the system parameter only; SET SESSION only the
// session.
TEST_F(SetVariablesTest, GlobalAndSessionLockWait) {
  std::vector<std::pair<int32_t, int32_t>> written;
  const SystemParameterWriter write = [&](int32_t parameter, int32_t value) {
    written.emplace_back(parameter, value);
    return kOk;
  };
  auto set = [&](const std::string& sql) {
    EXPECT_EQ(Parse(sql), 0) << sql;
    return ApplySetAssignments(arena_, Alter().detail, session_, evaluate_, write);
  };
  const uint32_t before = session_.settings.lock_wait_timeout;
  ASSERT_EQ(set("SET GLOBAL INNODB_LOCK_WAIT_TIMEOUT = 77"), kOk);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], std::make_pair(40, 77));
  EXPECT_EQ(session_.settings.lock_wait_timeout, before);
  ASSERT_EQ(set("SET SESSION innodb_lock_wait_timeout = 9"), kOk);
  EXPECT_EQ(written.size(), 1u);
  EXPECT_EQ(Read("innodb_lock_wait_timeout"), "9");
  // Tools that change tables set lock_wait_timeout, the same time-out.
  ASSERT_EQ(set("SET lock_wait_timeout = 5"), kOk);
  EXPECT_EQ(Read("lock_wait_timeout"), "5");
  EXPECT_EQ(Read("innodb_lock_wait_timeout"), "5");
  // A refusal later in the statement writes no parameter either, and names
  // the variable it refused.
  ASSERT_EQ(Parse("SET GLOBAL max_allowed_packet = 4096, nosuch = 1"), 0);
  std::string refused;
  EXPECT_EQ(ApplySetAssignments(arena_, Alter().detail, session_, evaluate_, write, nullptr, &refused),
            kUnknownSystemVariable);
  EXPECT_EQ(refused, "nosuch");
  EXPECT_EQ(written.size(), 1u);
  ASSERT_EQ(set("SET GLOBAL max_allowed_packet = 4096"), kOk);
  EXPECT_EQ(written.back(), std::make_pair(53, 4096));
  // Without a writer the global values are not SET's.
  EXPECT_EQ(Set("SET GLOBAL innodb_lock_wait_timeout = 5"), kVariableSessionOnly);
}

// ALTER SYSTEM SET writes the parameter the binder named; a record no
// binder numbered writes nothing.
TEST_F(SetVariablesTest, AlterSystemSetWritesTheBoundParameter) {
  std::vector<std::pair<int32_t, int32_t>> written;
  const SystemParameterWriter write = [&](int32_t parameter, int32_t value) {
    written.emplace_back(parameter, value);
    return kOk;
  };
  ASSERT_EQ(Parse("ALTER SYSTEM SET SERVER_EXECUTETIME_MONITOR = 250000"), 0);
  const uint32_t record = Alter().detail;
  EXPECT_EQ(ApplySystemParameters(arena_, record, evaluate_, write), kInvalidSystemParameterName);
  EXPECT_TRUE(written.empty());
  uint8_t* place = arena_.ConvertOffset2Addr(record);
  ASSERT_NE(place, nullptr);
  StoreRecord(place + offsetof(AlterSystemValue, parameter), int32_t{10});  // as the binder numbers it
  EXPECT_EQ(ApplySystemParameters(arena_, record, evaluate_, write), kOk);
  EXPECT_EQ(written, (std::vector<std::pair<int32_t, int32_t>>{{10, 250000}}));
  // A parameter that sizes what the instance was made with stays as it is.
  StoreRecord(place + offsetof(AlterSystemValue, parameter), int32_t{23});  // BLOCK_DATA_SIZE
  EXPECT_EQ(ApplySystemParameters(arena_, record, evaluate_, write), kUnderDevelopment);
  EXPECT_EQ(written.size(), 1u);
  StoreRecord(place + offsetof(AlterSystemValue, parameter), int32_t{10});
  // A value that is no whole number.
  StoreRecord(place + offsetof(AlterSystemValue, is_default), uint8_t{1});
  EXPECT_EQ(ApplySystemParameters(arena_, record, evaluate_, write), kVariableWrongType);
  EXPECT_EQ(written.size(), 1u);
}

TEST_F(SetVariablesTest, StatusCountersStayAsTheyWere) {
  session_.variables.status.queries = 7;
  ASSERT_EQ(AssignSessionVariable(session_, {"sql_safe_updates", AssignmentScope::kSession, nullptr}), kOk);
  EXPECT_EQ(session_.variables.status.queries, 7u);
}

}  // namespace
}  // namespace trelun::testing
