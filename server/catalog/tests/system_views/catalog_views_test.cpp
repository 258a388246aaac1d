/*
 * Runs the row producers of the catalogue views against a fixture dictionary and checks the rows
 * and result codes they give. A test sets up the session, the rights and the conditions of a
 * FakeScan, then calls Scan, which hands a producer a fresh context and row buffer and lets it
 * append to that FakeScan. Conditions are keyed by 1-based column while result rows are indexed
 * from 0, so schema column 14 is cell 13. Logins, grants and figures_ last from one scan to the
 * next within a test, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/catalog/tests/support/fake_view_scan.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/catalog/views/catalog_views.h"
#include "server/catalog/views/view_file_figures.h"
#include "server/system/accounts/privilege_bits.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/user_table_fixture.h"

namespace trelun {
namespace {

using testing::FakeScan;

constexpr uint8_t kShop = 7;
constexpr uint8_t kYard = 8;
// 1-based SCHEMA columns of V$OBJECT and V$SEQUENCE.
constexpr int32_t kObjectSchema = 14;
constexpr int32_t kSequenceSchema = 10;

// Figures of the storage layer: every file has a file object.
class FixedFigures : public ViewFileFigures {
 public:
  bool ObjectSpace(uint8_t, int32_t object_id, uint8_t, ObjectSpaceFigures& figures) override {
    figures = {object_id, 1, 16384};
    return true;
  }
  // The 1000 and the 400 come back as cells 5 and 6 of a table file's row in V$DATAFILE's test.
  bool FileSpace(uint8_t, FileSpaceFigures& figures) override {
    figures = {1000, 600, 400};
    return true;
  }
  bool QueuePositions(uint8_t, int32_t& loading, int32_t& loaded) override {
    loading = 3;
    loaded = 4;
    return true;
  }
};

// A dictionary with databases Shop (7) and Yard (8) beside the built-in
// ones, the user table of a new instance, and a session logged in as root.
class CatalogViewsTest : public testing::UserTableFixture {
 protected:
  void SetUp() override {
    UserTableFixture::SetUp();
    stand_.AddDatabase("Shop", kShop);
    stand_.AddDatabase("Yard", kYard);
    // The views show these names in upper case, so orders is expected as ORDERS.
    orders_ = stand_.Register(100, ObjectKind::Table2, "orders", kShop);
    stand_.Register(101, ObjectKind::View, "recent", kShop);
    stand_.Register(102, ObjectKind::Table2, "fence", kYard);
    session_.login.user_id = root_;
  }

  // Sets the database and the name the client used for it. The schema cell shows the latter: after
  // Use(kYard, "yard") it reads yard, though the database is registered as Yard.
  void Use(uint8_t database_no, const char* name) {
    session_.database.store(stand_.dictionary.GetDatabase(database_no));
    std::strcpy(session_.database_name, name);
  }

  // Built anew for each scan, so a change to session_ or figures_ between two scans takes effect
  // in the second.
  SystemViewContext Context() {
    SystemViewContext context{&session_, nullptr, &image_, nullptr, false};
    context.dictionary = &stand_.dictionary;
    context.accounts = &table_;
    context.authority_lock = &catalogue_;
    context.data_files = &files_;
    context.file_figures = figures_;
    return context;
  }
  // The caller passes the column count of the view, which has to match the producer:
  // FillObjectView refuses a row of seven cells.
  int32_t Scan(SystemViewProducer producer, uint32_t columns, FakeScan& scan) {
    std::vector<ValueCell> cells(columns, ValueCell{});
    SystemViewRow row{columns, cells.data()};
    SystemViewContext context = Context();
    return producer(context, row, scan);
  }
  // Column `c` (0-based) of every row, sorted.
  static std::vector<std::string> Column(const FakeScan& scan, size_t c) {
    // Sorting keeps the expectations free of the order in which the dictionary is walked. Each
    // column is sorted on its own, so equal indexes in two columns need not belong to the same
    // row.
    std::vector<std::string> values;
    for (const auto& row : scan.rows) values.push_back(row[c]);
    std::sort(values.begin(), values.end());
    return values;
  }
  std::vector<std::string> ObjectNames(FakeScan& scan, int32_t expected_code = kOk) {
    EXPECT_EQ(Scan(FillObjectView, 15, scan), expected_code);
    return Column(scan, 2);
  }
  // A user who may do nothing, logged in on the session.
  void LogInAsNobody() {
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_EQ(CreateUser("nobody"), kOk);
    session_.login.user_id = IdOf("nobody");
  }

  // Declared before session_, which keeps a pointer into this dictionary and is therefore
  // destroyed first.
  testing::DictionaryStand stand_;
  SessionInfo session_;
  ObjectInfo* orders_ = nullptr;
  // Null unless a test sets it; scans then run without storage figures.
  ViewFileFigures* figures_ = nullptr;
};

using Names = std::vector<std::string>;

TEST_F(CatalogViewsTest, ObjectViewNarrowsBySchemaEqualityAndShowsItAsWritten) {
  FakeScan named;
  // The database is registered as Shop, so the match ignores case, and the schema cell repeats the
  // text of the condition.
  named.equal_texts[kObjectSchema] = "shop";
  EXPECT_EQ(ObjectNames(named), (Names{"ORDERS", "RECENT"}));
  EXPECT_EQ(Column(named, 13), (Names{"shop", "shop"}));
  // The view RECENT is the row whose kind reads Unknown.
  EXPECT_EQ(Column(named, 3), (Names{"Table2", "Unknown"}));

  FakeScan unknown;
  // An unknown schema name is an empty result with kOk, unlike a missing current database, which
  // is an error.
  unknown.equal_texts[kObjectSchema] = "nowhere";
  EXPECT_TRUE(ObjectNames(unknown).empty());

  // A number does not narrow: the current database is wanted, and there is none.
  FakeScan number;
  number.equal_numbers[kObjectSchema] = 5;
  ObjectNames(number, kNoDatabaseSelected);
  FakeScan plain;
  ObjectNames(plain, kNoDatabaseSelected);

  // With no condition on the schema, the current database narrows the listing, so nothing of Shop
  // appears.
  Use(kYard, "yard");
  FakeScan current;
  EXPECT_EQ(ObjectNames(current), (Names{"FENCE"}));
  EXPECT_EQ(Column(current, 13), (Names{"yard"}));
}

TEST_F(CatalogViewsTest, ObjectViewUnderOrWalksEveryDatabaseAndTheRowCheckDecides) {
  FakeScan either;
  // The condition mentions the schema column but offers no equality to narrow by. No database is
  // selected here either, and the scan still returns kOk.
  either.referenced.insert(kObjectSchema);
  either.condition = [](const SystemViewRow& row) {
    const std::string schema = testing::Show(row.cells[13]);
    // This comparison is case-sensitive, so it also shows that the cell holds the registered name
    // when the condition gives no spelling.
    return schema == "Shop" || schema == "Yard" ? RowOutcome::kTrue : RowOutcome::kFalse;
  };
  EXPECT_EQ(ObjectNames(either), (Names{"FENCE", "ORDERS", "RECENT"}));
  // Every row offered passed the condition; none came from the built-in views.
  for (const auto& row : either.rows) EXPECT_GE(std::stoi(row[1]), kFirstUserObjectId);
}

TEST_F(CatalogViewsTest, ObjectViewListsOnlyWhatTheAccountMaySee) {
  LogInAsNobody();
  FakeScan none;
  none.equal_texts[kObjectSchema] = "Shop";
  EXPECT_TRUE(ObjectNames(none).empty());

  // Object 100 is orders; the grant on it does not uncover the view recent in the same database.
  ASSERT_EQ(Grant("nobody", testing::Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, 100)), kOk);
  FakeScan one;
  one.equal_texts[kObjectSchema] = "Shop";
  EXPECT_EQ(ObjectNames(one), (Names{"ORDERS"}));

  // A session with no account behind its user number sees nothing either.
  session_.login.user_id = 0x7FFF0000;
  FakeScan stranger;
  stranger.equal_texts[kObjectSchema] = "Shop";
  EXPECT_TRUE(ObjectNames(stranger).empty());
  // A system session sees all.
  session_.kind = kSessionSystem;
  // The user number is still the unknown one, so the session kind alone brings both rows back.
  FakeScan system;
  system.equal_texts[kObjectSchema] = "Shop";
  EXPECT_EQ(ObjectNames(system).size(), 2u);
}

TEST_F(CatalogViewsTest, ObjectViewCellsOfFileRowsAndDroppedObjects) {
  uint64_t rows = 42;
  // The descriptor points at a local variable, so the pointer is cleared again at the end of the
  // test.
  orders_->m_pRowCount = &rows;
  orders_->m_nMaxTrans = 8;
  FakeScan scan;
  scan.equal_texts[kObjectSchema] = "Shop";
  // Keeps one row of the two in Shop, so that rows[0] below is surely the one for orders.
  scan.condition = [](const SystemViewRow& row) {
    return testing::Show(row.cells[2]) == "ORDERS" ? RowOutcome::kTrue : RowOutcome::kFalse;
  };
  // Object file 0 has no file record in a new instance's table.
  ASSERT_EQ(files_.entry(0), nullptr);
  ASSERT_EQ(Scan(FillObjectView, 15, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 1u);
  // Cell 6 is the count read through m_pRowCount and cell 7 is m_nMaxTrans. Cells 8 and 9 read
  // NULL in this scan, which has neither a file record nor storage figures.
  const std::vector<std::string> expected = {"0", "100", "ORDERS", "Table2", "0", "0", "42", "8",
                                             "NULL", "NULL", "0", "", "", "Shop", "0"};
  EXPECT_EQ(scan.rows[0], expected);

  // V$SCHEMATABLE lists a dropped object; V$OBJECT does not.
  SetDropping(*orders_, true);
  Use(kShop, "Shop");
  // No schema condition is set, so this scan relies on the current database chosen just above, as
  // does the V$SCHEMATABLE scan after it.
  FakeScan objects;
  EXPECT_EQ(ObjectNames(objects), (Names{"RECENT"}));
  FakeScan table;
  ASSERT_EQ(Scan(FillSchemaTableView, 7, table), kOk);
  EXPECT_EQ(Column(table, 2), (Names{"ORDERS", "RECENT"}));
  SetDropping(*orders_, false);
  orders_->m_pRowCount = nullptr;
}

TEST_F(CatalogViewsTest, SchemaTableNeedsSessionAndCurrentDatabase) {
  FakeScan scan;
  EXPECT_EQ(Scan(FillSchemaTableView, 7, scan), kNoDatabaseSelected);
  std::vector<ValueCell> cells(7, ValueCell{});
  SystemViewRow row{7, cells.data()};
  SystemViewContext context = Context();
  context.session = nullptr;
  EXPECT_EQ(FillSchemaTableView(context, row, scan), kNullArgument);
  // The context still has no session, yet the cell count is what gets reported.
  EXPECT_EQ(FillObjectView(context, row, scan), kInvalidDataType);  // seven cells are too few
}

TEST_F(CatalogViewsTest, DictionaryViewListsOnlySystemClassObjects) {
  // The result of Find is used directly, so both names have to be among the built-in objects of
  // the system database.
  for (const char* name : {"DUAL", "V$SESSION"}) {
    static_cast<ObjectInfo*>(stand_.dictionary.GetDatabase(kSystemDatabase)->m_mapObjects.Find(name))
        ->m_nImplementClass = kSystemTableClass;
  }
  // This object and the next lie in the same database as the two above but have the common class,
  // so only the class can keep them out of the listing.
  stand_.Register(kTempViewId, ObjectKind::View, "V$TEMPVIEW", kSystemDatabase)->m_nImplementClass = kCommonTableClass;
  stand_.Register(150, ObjectKind::Table2, "notes", kSystemDatabase)->m_nImplementClass = kCommonTableClass;
  FakeScan scan;
  ASSERT_EQ(Scan(FillDictionaryView, 5, scan), kOk);
  EXPECT_EQ(Column(scan, 1), (Names{"DUAL", "V$SESSION"}));
  EXPECT_EQ(Column(scan, 2), (Names{"System", "System"}));
  EXPECT_EQ(Column(scan, 4), (Names{"Sys", "Sys"}));
}

TEST_F(CatalogViewsTest, SchemataListsWhatTheAccountMaySee) {
  FakeScan root;
  ASSERT_EQ(Scan(FillSchemataView, 6, root), kOk);
  // Database 0 under its own name as written and as "mysql"; the others under their own.
  EXPECT_EQ(Column(root, 1), (Names{"Shop", "Sys", "Trelun", "Yard", "information_schema", "mysql", "perf"}));
  EXPECT_EQ(root.rows[0][0], "def");
  // Index 0 is the smallest text of the sorted column, not the value of the first row.
  EXPECT_EQ(Column(root, 2)[0], "utf8");
  EXPECT_EQ(Column(root, 3)[0], "utf8_general_ci");
  EXPECT_EQ(Column(root, 4)[0], "NULL");

  LogInAsNobody();
  // A right on a single table is enough to show its whole database; Yard and the system databases
  // stay hidden.
  ASSERT_EQ(Grant("nobody", testing::Privileges(GrantObjectKind::kTable, kPrivilegeSelect, kShop, 100)), kOk);
  FakeScan reader;
  ASSERT_EQ(Scan(FillSchemataView, 6, reader), kOk);
  EXPECT_EQ(Column(reader, 1), (Names{"Shop", "information_schema"}));

  session_.login.user_id = 0x7FFF0000;
  FakeScan stranger;
  // An unknown account is refused here, whereas V$OBJECT gives it an empty result with kOk.
  EXPECT_EQ(Scan(FillSchemataView, 6, stranger), kAccessDenied);
}

TEST_F(CatalogViewsTest, DataFileSizesHeadersAndQueuePositions) {
  // A table file beside the system file of the new instance.
  auto table_file = std::make_unique<QuoltFileEntry>();
  table_file->file_number = 9;
  table_file->file_type = 10;
  table_file->path = "/data/t9.qdb";
  // The literal holds one backslash; cell 4 is expected to show just the part after it, T9.
  table_file->mapping_name = "Global\\T9";
  ASSERT_EQ(files_.Put(std::move(table_file)), kOk);

  // Keys the rows by the file number in cell 1, so the checks do not depend on the order of the
  // files.
  auto rows_by_number = [](const FakeScan& scan) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const auto& row : scan.rows) rows[row[1]] = row;
    return rows;
  };
  FakeScan bare;
  ASSERT_EQ(Scan(FillDataFileView, 14, bare), kOk);
  auto rows = rows_by_number(bare);
  ASSERT_EQ(rows.count("1"), 1u);
  // Refers into rows, so it is read only before rows is assigned again.
  const std::vector<std::string>& system = rows["1"];
  EXPECT_EQ(system[2], "SYSFILE");
  const int64_t size = LAYOUT_LOAD(image_.header(), SystemFileHeader, file_size);
  const int64_t used = LAYOUT_LOAD(image_.header(), SystemFileHeader, next_block_position);
  EXPECT_EQ(system[5], std::to_string(size));
  // Free space is the file size less the next block position: a size of 1000 and a position of 600
  // would show 1000, 400 and 600 in cells 5 to 7.
  EXPECT_EQ(system[6], std::to_string(size - used));
  EXPECT_EQ(system[7], std::to_string(used));
  EXPECT_EQ(system[9], std::to_string(LAYOUT_LOAD(image_.header(), SystemFileHeader, block_count)));
  EXPECT_EQ(system[12], "NULL");
  const std::vector<std::string> table = rows["9"];
  // Without storage figures a table file still gets its row, with sizes of 0 and no queue
  // positions.
  EXPECT_EQ(table, (std::vector<std::string>{"0", "9", "TABLEFILE", "/data/t9.qdb", "T9", "0", "0", "0", "0", "NULL",
                                             "NULL", "NULL", "NULL", "NULL"}));

  FixedFigures figures;
  figures_ = &figures;
  FakeScan cached;
  ASSERT_EQ(Scan(FillDataFileView, 14, cached), kOk);
  rows = rows_by_number(cached);
  EXPECT_EQ(rows["9"][5], "1000");
  EXPECT_EQ(rows["9"][6], "400");
  EXPECT_EQ(rows["9"][12], "3");
  EXPECT_EQ(rows["9"][13], "4");
  EXPECT_EQ(rows["1"][12], "NULL");  // the system file has no cache queue

  // While the persistence service loads, the other files' sizes read 0.
  image_.header()[offsetof(SystemFileHeader, loading)] = 1;
  FakeScan loading;
  ASSERT_EQ(Scan(FillDataFileView, 14, loading), kOk);
  rows = rows_by_number(loading);
  // figures_ still answers 1000 for this file, so the 0 comes from the loading flag in the header.
  // The system file keeps its real size.
  EXPECT_EQ(rows["9"][5], "0");
  EXPECT_EQ(rows["1"][5], std::to_string(size));
}

TEST_F(CatalogViewsTest, SequencesOfTheNamedDatabase) {
  // The map is given a pointer to this local, so the entry is taken out again before the test
  // ends.
  SequenceInfo ticket{};
  std::strcpy(ticket.m_sSequenceName, "ticket");
  ticket.m_nDatabaseNo = kShop;
  ASSERT_EQ(stand_.dictionary.GetDatabase(kShop)->m_mapSequences.Insert("ticket", &ticket, 0), kOk);
  FakeScan scan;
  // The match ignores case here too, and cell 9 repeats the spelling of the condition.
  scan.equal_texts[kSequenceSchema] = "SHOP";
  ASSERT_EQ(Scan(FillSequenceView, 10, scan), kOk);
  ASSERT_EQ(scan.rows.size(), 1u);
  EXPECT_EQ(scan.rows[0][1], "ticket");
  EXPECT_EQ(scan.rows[0][9], "SHOP");
  EXPECT_EQ(scan.rows[0][2], "NULL");  // no record to read the bounds from
  FakeScan yard;
  yard.equal_texts[kSequenceSchema] = "Yard";
  ASSERT_EQ(Scan(FillSequenceView, 10, yard), kOk);
  EXPECT_TRUE(yard.rows.empty());
  ASSERT_NE(stand_.dictionary.GetDatabase(kShop)->m_mapSequences.Remove("ticket"), nullptr);
}

TEST_F(CatalogViewsTest, AuthorityViewReleasesItsLockWhenTheSinkFails) {
  FakeScan all;
  ASSERT_EQ(Scan(FillAuthorityView, 3, all), kOk);
  ASSERT_EQ(all.rows.size(), table_.privileges_by_number().Count());
  // With more than three rows, the append that fails below stops the walk midway and not at its
  // end.
  ASSERT_GT(all.rows.size(), 3u);
  for (const auto& row : all.rows) {
    EXPECT_EQ(table_.PrivilegeByNumber(static_cast<uint8_t>(std::stoi(row[0])))->name, row[1]);
  }

  FakeScan failing;
  // Appends count from 0: rows 0 and 1 are kept, the third append fails, and the view has to pass
  // that code on.
  failing.fail_append_at = 2;
  EXPECT_EQ(Scan(FillAuthorityView, 3, failing), kOutOfMemory);
  EXPECT_EQ(failing.rows.size(), 2u);
  bool free_again = false;
  // The attempt is made from another thread because a lock that its holder may enter again would
  // let this thread in even if the view had kept it.
  std::thread other([&] {
    free_again = TryEnterOnce(catalogue_);
    if (free_again) LeaveLockPair(catalogue_);
  });
  // Joining first makes the thread's write to free_again visible to the check below.
  other.join();
  EXPECT_TRUE(free_again);
}

}  // namespace
}  // namespace trelun
