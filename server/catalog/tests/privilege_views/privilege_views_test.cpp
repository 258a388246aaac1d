// The privilege views over a user table loaded from a new instance's
// system file and a dictionary with one table: their columns, the texts of
// their privilege lists, grants on tables gone from the catalogue, and
// which rows a viewer without administration rights sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/catalog/views/privilege_views.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/user_table_fixture.h"

namespace trelun::testing {
namespace {

constexpr uint8_t kShopDb = 7;
constexpr uint8_t kMysqlDb = 3;
constexpr uint32_t kTable = 0x301;
constexpr uint32_t kGoneTable = 0x399;
constexpr uint32_t kSelect = 0x80;
constexpr uint32_t kInsert = 0x100;
constexpr uint32_t kDelete = 0x400;

// Keeps every row offered, each cell as text ("NULL" for a NULL cell).
class RowsKept final : public SystemViewScan {
 public:
  bool HasCondition() const override { return false; }
  bool ReferencesColumn(int32_t) const override { return false; }
  int32_t CheckRow(const SystemViewRow&, RowOutcome& outcome) override {
    outcome = RowOutcome::kTrue;
    return kOk;
  }
  int32_t FindEqualValue(int32_t, ValueCell&, bool& found) override {
    found = false;
    return kOk;
  }
  int32_t AppendRow(const SystemViewRow& row) override {
    std::vector<std::string> cells;
    for (uint32_t i = 0; i < row.cell_count; ++i) {
      const ValueCell& c = row.cells[i];
      if (c.type == ValueType::Varchar) {
        cells.emplace_back(c.Text(), c.length - 1);
      } else if (c.type == ValueType::Int) {
        cells.push_back(std::to_string(c.Int()));
      } else {
        cells.push_back(c.type == ValueType::Null || c.type == ValueType::None ? "NULL" : "value");
      }
    }
    rows.push_back(std::move(cells));
    return kOk;
  }
  std::vector<std::vector<std::string>> rows;
};

class PrivilegeViews : public UserTableFixture {
 protected:
  void SetUp() override {
    UserTableFixture::SetUp();
    stand_.AddDatabase("shop", kShopDb);
    ObjectInfo* table = stand_.MakeObject(static_cast<int32_t>(kTable), ObjectKind::Table2, "orders", kShopDb);
    table->m_nFieldNum = 2;
    table->m_nFieldArraySize = 2;
    table->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(2, sizeof(FieldInfo)));
    for (uint8_t c = 0; c < 2; ++c) {
      table->m_pFieldInfo[c].m_nFieldNo = static_cast<uint8_t>(c + 1);
      std::strcpy(table->m_pFieldInfo[c].m_sFieldName, c == 0 ? "id" : "amount");
    }
    ASSERT_EQ(stand_.dictionary.RegisterObject(table), kOk);
    ASSERT_EQ(CreateUser("ann"), kOk);
    ASSERT_EQ(CreateUser("bob", "bob-secret"), kOk);
  }

  std::vector<std::vector<std::string>> Rows(SystemViewProducer producer, uint32_t columns,
                                             const char* viewer = nullptr, int32_t expected = kOk) {
    std::vector<ValueCell> cells(columns);
    SystemViewRow row{columns, cells.data()};
    SessionInfo session;
    SystemViewContext context;
    if (viewer != nullptr) {
      session.login_user_id.store(std::string_view(viewer) == "root" ? root_ : IdOf(viewer));
      context.session = &session;
    }
    context.accounts = &table_;
    context.dictionary = &stand_.dictionary;
    RowsKept scan;
    EXPECT_EQ(producer(context, row, scan), expected);
    ClearViewRow(row);
    return scan.rows;
  }

  // The rows of one account.
  static std::vector<std::vector<std::string>> Of(const std::vector<std::vector<std::string>>& rows,
                                                  const std::string& user, size_t user_column) {
    std::vector<std::vector<std::string>> out;
    for (const auto& r : rows) {
      if (r[user_column] == user) out.push_back(r);
    }
    return out;
  }

  DictionaryStand stand_;
};

TEST_F(PrivilegeViews, UserRows) {
  const auto rows = Rows(FillUserView, 43);
  const auto ann = Of(rows, "ann", 1);
  const auto bob = Of(rows, "bob", 1);
  ASSERT_EQ(ann.size(), 1u);
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(ann[0].size(), 43u);
  EXPECT_EQ(ann[0][0], "%");
  EXPECT_EQ(ann[0][2], "N") << "SELECT_PRIV";
  EXPECT_EQ(ann[0][31], "mysql_native_password");
  EXPECT_EQ(ann[0][32], " ") << "no password: one blank";
  // The double SHA-1 form, never anything reversible.
  EXPECT_EQ(bob[0][32].size(), 41u);
  EXPECT_EQ(bob[0][32][0], '*');
  EXPECT_EQ(bob[0][32].find("bob-secret"), std::string::npos);
  EXPECT_EQ(ann[0][34], "value") << "PASSWORD_LAST_CHANGED is a DATETIME";
  EXPECT_EQ(ann[0][35], "N");
  EXPECT_EQ(ann[0][39], "Enable");
  // root holds every right of the server.
  const auto root = Of(rows, "root", 1);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0][17], "Y") << "SUPER_PRIV";
}

TEST_F(PrivilegeViews, UserRowsNeedAnAdministrationRight) {
  EXPECT_TRUE(Rows(FillUserView, 43, "ann", kTableAccessDenied).empty());
  EXPECT_FALSE(Rows(FillUserView, 43, "root").empty());
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kGlobal, kPrivilegeCreateUser)), kOk);
  EXPECT_FALSE(Rows(FillUserView, 43, "ann").empty());
}

TEST_F(PrivilegeViews, TableAndColumnPrivilegeLists) {
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kTable, kSelect | kInsert | kDelete, kShopDb, kTable)), kOk);
  const auto tables = Of(Rows(FillTablePrivilegeView, 8), "ann", 2);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0], (std::vector<std::string>{"%", "shop", "ann", "orders", "NULL", "0000-00-00 00:00:00",
                                                 "Select,Insert,Delete", "Select,Insert"}));
  GrantSpec column = Privileges(GrantObjectKind::kColumns, 0);
  column.objects = arena_.Add(ColumnListEntry{0, arena_.Add(ColumnGrantSpec{0, kInsert, kTable, 2, kShopDb, {}})});
  ASSERT_EQ(Grant("bob", column), kOk);
  const auto columns = Of(Rows(FillColumnPrivilegeView, 7), "bob", 2);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0], (std::vector<std::string>{"%", "shop", "bob", "orders", "amount", "NULL", "Insert"}));
}

TEST_F(PrivilegeViews, RoutinePrivilegeLists) {
  RoutineRecord routine{0x501, {}, kShopDb, 2};
  std::strcpy(routine.m_sRoutineName, "total_of");
  ASSERT_EQ(stand_.dictionary.RegisterRoutine(&routine), kOk);
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kFunction, 0x800000 | 0x200000, kShopDb, 0x501)), kOk);
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kProcedure, 0x800000, kShopDb, 0x599)), kOk);  // none such
  const auto rows = Of(Rows(FillRoutinePrivilegeView, 8), "ann", 2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"%", "shop", "ann", "total_of", "function", "NULL",
                                               "Alter Routine,Execute Routine", "NULL"}));
  EXPECT_EQ(stand_.dictionary.UnregisterRoutine(&routine), kOk);
}

TEST_F(PrivilegeViews, GrantsOnTablesGoneShowNowhere) {
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kTable, kSelect, kShopDb, kGoneTable)), kOk);
  GrantSpec column = Privileges(GrantObjectKind::kColumns, 0);
  column.objects = arena_.Add(ColumnListEntry{0, arena_.Add(ColumnGrantSpec{0, kSelect, kGoneTable, 1, kShopDb, {}})});
  ASSERT_EQ(Grant("ann", column), kOk);
  EXPECT_TRUE(Of(Rows(FillTablePrivilegeView, 8), "ann", 2).empty());
  EXPECT_TRUE(Of(Rows(FillColumnPrivilegeView, 7), "ann", 2).empty());
  EXPECT_TRUE(Of(Rows(FillDatabasePrivilegeView, 22), "ann", 2).empty());
}

TEST_F(PrivilegeViews, DatabaseRowsAndWhoSeesThem) {
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kDatabase, kSelect, kShopDb)), kOk);
  ASSERT_EQ(Grant("bob", Privileges(GrantObjectKind::kDatabase, kInsert, 42)), kOk);
  const auto all = Rows(FillDatabasePrivilegeView, 22);
  const auto ann = Of(all, "ann", 2);
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann[0][1], "shop");
  EXPECT_EQ(ann[0][3], "Y") << "SELECT_PRIV";
  EXPECT_EQ(ann[0][4], "N") << "INSERT_PRIV";
  const auto bob = Of(all, "bob", 2);
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0][1], "NULL") << "a database the catalogue does not have";
  // ann sees her own rows only; PROCESS does not show the others' (they
  // are rows of the mysql database), SELECT on mysql does.
  const auto seen = Rows(FillDatabasePrivilegeView, 22, "ann");
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(Of(seen, "bob", 2).empty());
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kGlobal, kPrivilegeProcess)), kOk);
  EXPECT_TRUE(Of(Rows(FillDatabasePrivilegeView, 22, "ann"), "bob", 2).empty());
  if (stand_.dictionary.FindDatabase("mysql") == nullptr) stand_.AddDatabase("mysql", kMysqlDb);
  const uint8_t mysql = stand_.dictionary.FindDatabase("mysql")->m_nDatabaseNo;
  ASSERT_EQ(Grant("ann", Privileges(GrantObjectKind::kDatabase, kSelect, mysql)), kOk);
  EXPECT_EQ(Of(Rows(FillDatabasePrivilegeView, 22, "ann"), "bob", 2).size(), 1u);
  // A right on another database is no right to see others; SELECT on the
  // whole server is.
  ASSERT_EQ(Grant("bob", Privileges(GrantObjectKind::kDatabase, kPrivilegeProcess | kSelect, kShopDb)), kOk);
  EXPECT_TRUE(Of(Rows(FillDatabasePrivilegeView, 22, "bob"), "ann", 2).empty());
  ASSERT_EQ(Grant("bob", Privileges(GrantObjectKind::kGlobal, kSelect)), kOk);
  EXPECT_EQ(Of(Rows(FillDatabasePrivilegeView, 22, "bob"), "ann", 2).size(), 2u);
}

}  // namespace
}  // namespace trelun::testing
