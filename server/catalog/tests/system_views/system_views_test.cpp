#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell_ops.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "server/catalog/tests/support/fake_view_scan.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/system_variables.h"
#include "server/catalog/views/system_view_frame.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_parameters.h"

namespace trelun {
namespace {

using testing::FakeScan;
using testing::Show;

class SystemViewsTest : public ::testing::Test {
 protected:
  SystemViewsTest() : file_bytes_(static_cast<size_t>(kSystemFirstBlockOffset)), image_(file_bytes_.data(), file_bytes_.size()) {
    SetParameter(51, 600);
    SetParameter(48, 1);
    SetParameter(53, 100);
    SetHeaderVariable(6, 45);  // server charset
    SetHeaderVariable(4, 33);  // database charset
  }
  void SetParameter(int32_t n, int32_t value) { ASSERT_EQ(WriteParameterValue(&image_, 1, n, value), kOk); }
  void SetHeaderVariable(int index, int32_t value) {
    std::memcpy(file_bytes_.data() + offsetof(SystemFileHeader, mysql_variables) + 4 * static_cast<size_t>(index),
                &value, sizeof value);
  }
  std::string Read(const std::string& name, VariableScope scope = VariableScope::kSession, bool text = false) {
    ValueCell cell{};
    const int32_t code = GetSystemVariableValue(pool_, &image_, &session_, name, cell, scope, text);
    return code == kOk ? Show(cell) : "code " + std::to_string(code);
  }
  SystemViewContext Context() { return SystemViewContext{&session_, &pool_, &image_, nullptr, false}; }
  int32_t Scan(SystemViewProducer producer, uint32_t columns, FakeScan& scan) {
    std::vector<ValueCell> cells(columns, ValueCell{});
    SystemViewRow row{columns, cells.data()};
    SystemViewContext context = Context();
    return producer(context, row, scan);
  }

  std::vector<uint8_t> file_bytes_;
  SystemFileImage image_;
  CTrelunBufferPool pool_;
  SessionInfo session_;
};

TEST_F(SystemViewsTest, DualGivesOneRowWhateverTheCondition) {
  for (int32_t id : {0, kTempViewId}) {
    SystemViewProducer producer = nullptr;
    ASSERT_EQ(FindSystemViewProducer(id, producer), kOk);
    ASSERT_NE(producer, nullptr);
    FakeScan scan;
    scan.condition = [](const SystemViewRow&) { return RowOutcome::kFalse; };
    ASSERT_EQ(Scan(producer, 1, scan), kOk);
    ASSERT_EQ(scan.rows.size(), 1u);
    EXPECT_EQ(scan.rows[0][0], "Y");
    EXPECT_EQ(scan.text_lengths[0], 2u);
  }
}

TEST_F(SystemViewsTest, DispatchByViewId) {
  SystemViewProducer producer = nullptr;
  EXPECT_EQ(FindSystemViewProducer(-56, producer), kInvalidDataType);
  EXPECT_EQ(FindSystemViewProducer(15, producer), kInvalidDataType);
  // A built-in view without a producer: an empty result, no error.
  const int32_t trigger_view = [] {
    for (const BuiltinObjectDefinition& d : BuiltinObjectDefinitions()) {
      if (std::string(d.name) == "V$TRIGGER") return d.id;
    }
    return 1000;
  }();
  ASSERT_NE(trigger_view, 1000);
  EXPECT_EQ(FindSystemViewProducer(trigger_view, producer), kOk);
  EXPECT_EQ(producer, nullptr);
}

TEST_F(SystemViewsTest, VersionViewGivesBuildAndVersionText) {
  SystemViewProducer producer = nullptr;
  ASSERT_EQ(FindSystemViewProducer(-75, producer), kOk);
  FakeScan scan;
  ASSERT_EQ(Scan(producer, 2, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 1u);
  EXPECT_EQ(scan.rows[0][0], "1.1.1.20210923");
  EXPECT_EQ(scan.rows[0][1], "5.7.30-Trelun");
}

TEST_F(SystemViewsTest, NamesOfCharsetsAndCollations) {
  ValueCell cell{};
  SetValueInt(cell, 7);
  GetCharsetName(46, cell);
  EXPECT_EQ(Show(cell), "7");
  GetCollationName(46, cell);
  EXPECT_EQ(Show(cell), "utf8mb4_bin");
  EXPECT_EQ(cell.length, 12u);
  GetCharsetName(248, cell);
  EXPECT_EQ(Show(cell), "gb18030");
}

TEST_F(SystemViewsTest, VariablesThroughTheirRules) {
  struct Case {
    const char* name;
    VariableScope scope;
    bool text;
    const char* expected;
  };
  session_.settings.wait_timeout = 1234;
  const Case cases[] = {
      {"version_comment", VariableScope::kSession, false, "Trelun Professional Server"},
      {"VERSION", VariableScope::kSession, false, "5.7.30-Trelun"},
      {"autocommit", VariableScope::kSession, false, "1"},
      {"autocommit", VariableScope::kSession, true, "ON"},
      {"wait_timeout", VariableScope::kGlobal, false, "600"},
      {"wait_timeout", VariableScope::kSession, false, "1234"},
      {"bind_address", VariableScope::kSession, false, "*"},
      {"max_allowed_packet", VariableScope::kSession, false, "33554432"},
      {"character_set_client", VariableScope::kSession, false, "utf8"},
      {"character_set_server", VariableScope::kSession, false, "utf8mb4"},
      {"collation_database", VariableScope::kSession, false, "utf8_general_ci"},
      {"version_compile_os", VariableScope::kSession, false, "Linux"},
      {"time_zone", VariableScope::kSession, false, "SYSTEM"},
      {"nosuch", VariableScope::kSession, false, "code 838"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.name, c.scope, c.text), c.expected) << c.name;
}

TEST_F(SystemViewsTest, VariablesReadBackWhatTheSessionHolds) {
  session_.settings.sql_mode = 0x2 | 0x80 | 0x2000 | 0x4000;
  session_.variables.client_charset = 28;
  session_.variables.foreign_key_checks = 0;
  std::strcpy(session_.variables.time_zone, "+08:00");
  SetParameter(3, (10 << 24) | (1 << 8) | 7);
  SetParameter(53, 65536);
  EXPECT_EQ(Read("sql_mode"), "STRICT_ALL_TABLES,NO_AUTO_CREATE_USER,NO_ZERO_DATE,NO_ZERO_IN_DATE");
  EXPECT_EQ(Read("character_set_client"), "gbk");
  EXPECT_EQ(Read("foreign_key_checks"), "0");
  EXPECT_EQ(Read("time_zone"), "+08:00");
  EXPECT_EQ(Read("bind_address"), "10.0.1.7");
  EXPECT_EQ(Read("max_allowed_packet"), "65536");
  session_.variables.client_charset = 45;
  EXPECT_EQ(Read("character_set_client"), "utf8mb4");
}

TEST_F(SystemViewsTest, WithoutSystemFileNothingIsRead) {
  ValueCell cell{};
  SetValueInt(cell, 5);
  EXPECT_EQ(GetSystemVariableValue(pool_, nullptr, &session_, "version", cell, VariableScope::kSession, false),
            kNullArgument);
  EXPECT_EQ(Show(cell), "5");
}

TEST_F(SystemViewsTest, VariablesViewListsEveryNameInOrderWithItsOwnValue) {
  SetHeaderVariable(9, 7);  // completion_type without a name: NULL, not the row before's value
  FakeScan scan;
  ASSERT_EQ(Scan(FillVariablesView, 2, scan), kOk);
  ASSERT_EQ(scan.rows.size(), static_cast<size_t>(kListedVariableCount));
  for (int i = 0; i < kListedVariableCount; ++i) {
    EXPECT_EQ(scan.rows[static_cast<size_t>(i)][0], ListedVariableName(i));
    EXPECT_EQ(scan.text_lengths[static_cast<size_t>(i)], std::strlen(ListedVariableName(i)) + 1);
  }
  auto value_of = [&](const std::string& name) {
    for (const auto& row : scan.rows) {
      if (row[0] == name) return row[1];
    }
    return std::string("missing");
  };
  EXPECT_EQ(value_of("autocommit"), "ON");
  EXPECT_EQ(value_of("completion_type"), "NULL");
  EXPECT_EQ(value_of("sql_notes"), "1");
  EXPECT_EQ(value_of("version_comment"), "Trelun Professional Server");
  EXPECT_EQ(value_of("system_time_zone"), "missing");
}

TEST_F(SystemViewsTest, ConditionKeepsTrueAndUndecidedRowsAndSinkFailureEndsTheScan) {
  FakeScan scan;
  int offered = 0;
  scan.condition = [&](const SystemViewRow& row) {
    ++offered;
    const std::string name = Show(row.cells[0]);
    if (name == "port") return RowOutcome::kTrue;
    if (name == "license") return RowOutcome::kNotYetDecidable;
    return name == "hostname" ? RowOutcome::kUnknown : RowOutcome::kFalse;
  };
  ASSERT_EQ(Scan(FillVariablesView, 2, scan), kOk);
  EXPECT_EQ(offered, kListedVariableCount);
  ASSERT_EQ(scan.rows.size(), 2u);
  EXPECT_EQ(scan.rows[0][0], "license");
  EXPECT_EQ(scan.rows[1][0], "port");

  FakeScan failing;
  failing.fail_append_at = 3;
  EXPECT_EQ(Scan(FillVariablesView, 2, failing), kOutOfMemory);
  EXPECT_EQ(failing.rows.size(), 3u);
}

}  // namespace
}  // namespace trelun
