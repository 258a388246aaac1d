// CREATE INDEX over a table with rows, as sysbench's prepare sends it,
// through a server started in this process against the instance's real
// TrelunStorage and asked by a MySQL client: the table comes from CREATE
// TABLE over added cached table and index files, its rows are placed
// through the table file's own row slots, and the new key is read back
// through the index file's own scan, before and after a restart; DROP
// INDEX takes it away for good.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "formats/data_file_types.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/wiring/cached_index_opener.h"
#include "server/host/wiring/cached_table_opener.h"
#include "server/host/entry/host_statements.h"
#include "server/host/entry/host_system_kind.h"
#include "server/sql/exec/maintenance/index_build_progress.h"
#include "server/host/shell/mysql_service.h"
#include "server/host/shell/service_manager.h"
#include "server/system/data_file_registry_commands.h"
#include "tests/service_host/sbtest_rows.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 10000;

using sbtest::IndexNamed;
using sbtest::Key;

class CreateIndexOverRows : public ServiceInstance {
 protected:
  void TearDown() override {
    Stop();
    ServiceInstance::TearDown();
  }

  // A server over the instance (TrelunStorage started once) with its
  // MySQL listener and a client.
  void Start(bool first) {
    runtime_ = std::make_unique<ServerRuntime>();
    manager_ = std::make_unique<CGreshMemServiceManage>(*runtime_);
    if (first) {
      ASSERT_NO_FATAL_FAILURE(StartServerInProcess(*runtime_, *manager_));
    } else {
      ASSERT_NO_FATAL_FAILURE(StartServerOnly(*runtime_, *manager_));
    }
    started_ = true;
    CSystemManage* manage = runtime_->manage();
    ASSERT_NE(manage, nullptr);
    if (first) {
      const int64_t stamp = runtime_->stamps().GetTimestamp(nullptr);
      ASSERT_EQ(manage->file_commands().AddQuoltFile(
                    stamp, "sb_rows.dbf", "SbRows",
                    static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile), kSmallestDataFile, 10),
                kOk)
          << FilesText(LogFolder(), "TrelunStorage");
      ASSERT_EQ(manage->file_commands().AddQuoltFile(
                    stamp, "sb_keys.dbf", "SbKeys", static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile),
                    int64_t{64} << 20, 10),
                kOk)
          << FilesText(LogFolder(), "TrelunStorage");
    }
    system_kind_ = std::make_unique<HostSystemKind>(*runtime_);
    system_kind_->Register();
    statements_ = std::make_unique<HostStatements>(*runtime_);
    statements_->executor().MarkStarted();
    mysql_ = std::make_unique<MySqlService>(&manage->accounts(), runtime_->dictionary(), &statements_->engine(),
                                            &runtime_->sessions(), &ServerRuntime::ReadParameter);
    ASSERT_EQ(mysql_->Start(BuildMySqlSettings(GlobalConfig(), &ServerRuntime::ReadParameter, manage->system_file())),
              kOk);
    client_ = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), "Trelun", port_, nullptr, 0),
              nullptr)
        << mysql_error(client_);
  }

  void Stop() {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    if (mysql_ != nullptr) {
      runtime_->RaiseStopping();
      EXPECT_TRUE(mysql_->StopWithin(60000));
      mysql_.reset();
    }
    statements_.reset();
    system_kind_.reset();
    if (started_) StopServer(*runtime_, *manager_);
    started_ = false;
    manager_.reset();
    runtime_.reset();
  }

  ObjectInfo* Table() {
    const DatabaseInfo* database = runtime_->dictionary().FindDatabase("Trelun");
    return database != nullptr ? runtime_->dictionary().FindObject("sbtest1", database->m_nDatabaseNo) : nullptr;
  }

  std::vector<Key> Fill(ObjectInfo& table, int count) {
    std::vector<Key> keys;
    EXPECT_EQ(sbtest::PlaceRows(*runtime_, table, count, &keys), kOk);
    return keys;
  }
  std::vector<Key> ScanKeys(IndexInfo& index) {
    std::vector<Key> keys;
    EXPECT_EQ(sbtest::ScanKeys(*runtime_, index, &keys), kOk);
    return keys;
  }

  std::vector<std::string> Column(const std::string& query, unsigned column) {
    std::vector<std::string> values;
    EXPECT_EQ(mysql_query(client_, query.c_str()), 0) << query << ": " << mysql_error(client_);
    MYSQL_RES* result = mysql_store_result(client_);
    if (result == nullptr) return values;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      if (column < mysql_num_fields(result)) values.emplace_back(row[column] != nullptr ? row[column] : "NULL");
    }
    mysql_free_result(result);
    return values;
  }

  std::unique_ptr<ServerRuntime> runtime_;
  std::unique_ptr<CGreshMemServiceManage> manager_;
  bool started_ = false;
  std::unique_ptr<HostSystemKind> system_kind_;
  std::unique_ptr<HostStatements> statements_;
  std::unique_ptr<MySqlService> mysql_;
  MYSQL* client_ = nullptr;
};

TEST_F(CreateIndexOverRows, SysbenchsIndexHoldsEveryRowsKeyAndSurvivesARestart) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_EQ(mysql_query(client_, sbtest::kCreateTable), 0) << mysql_error(client_);
  ObjectInfo* table = Table();
  ASSERT_NE(table, nullptr);
  const std::vector<Key> expected = Fill(*table, kRows);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kRows));

  ASSERT_EQ(mysql_query(client_, "CREATE INDEX k_1 ON sbtest1(k)"), 0) << mysql_error(client_);
  IndexInfo* index = IndexNamed(*table, "k_1");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->m_nIndexType, 11);
  EXPECT_EQ(index->m_bState, 0);
  EXPECT_EQ(index->m_nKeyFields[0], 2);
  EXPECT_EQ(ScanKeys(*index), expected);
  // The build reported its way through every block of the table, and
  // the record no longer shows it running.
  const ProgressReading progress = runtime_->progress().Read();
  EXPECT_STREQ(progress.title, "Bulid index k_1 ...");
  EXPECT_GT(progress.total, kQuietBuildBlocks);
  EXPECT_EQ(progress.position, progress.total);
  EXPECT_EQ(progress.reported_at, 0u);
  // Through SQL: a range read of the new key gives the (k, id) pairs a full
  // scan gives, and so does an equality read for each of the first hundred
  // values of k (the ids the rows were placed with).
  const std::vector<std::string> by_key =
      Column("SELECT CONCAT(k, ':', id) FROM sbtest1 FORCE INDEX (k_1) WHERE k >= -2147483648 ORDER BY k, id", 0);
  const std::vector<std::string> by_scan =
      Column("SELECT CONCAT(k, ':', id) FROM sbtest1 IGNORE INDEX (k_1) ORDER BY k, id", 0);
  EXPECT_EQ(by_key.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(by_key, by_scan);
  // Rows have k = id % sbtest::kDistinctK.
  for (int value = 0; value < 100; ++value) {
    std::vector<std::string> ids;
    for (int id = 1; id <= kRows; ++id) {
      if (id % sbtest::kDistinctK == value) ids.push_back(std::to_string(id));
    }
    EXPECT_EQ(Column("SELECT id FROM sbtest1 FORCE INDEX (k_1) WHERE k = " + std::to_string(value) + " ORDER BY id", 0),
              ids)
        << value;
  }
  const std::vector<std::string> names = Column("SHOW INDEX FROM sbtest1 FROM Trelun", 2);
  EXPECT_NE(std::find(names.begin(), names.end(), "k_1"), names.end()) << ::testing::PrintToString(names);

  // A key over an empty table reports nothing: the record stays as the
  // last build left it.
  ASSERT_EQ(mysql_query(client_, "CREATE TABLE empty1 (a INT)"), 0) << mysql_error(client_);
  ASSERT_EQ(mysql_query(client_, "CREATE INDEX ea ON empty1(a)"), 0) << mysql_error(client_);
  const DatabaseInfo* database = runtime_->dictionary().FindDatabase("Trelun");
  ASSERT_NE(database, nullptr);
  const ObjectInfo* empty = runtime_->dictionary().FindObject("empty1", database->m_nDatabaseNo);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(IndexNamed(*empty, "ea"), nullptr);
  EXPECT_STREQ(runtime_->progress().Read().title, "Bulid index k_1 ...");
  EXPECT_EQ(runtime_->progress().Read().total, progress.total);
  EXPECT_EQ(runtime_->progress().Read().position, progress.total);

  // A second key of the same name, and a unique key over repeated values,
  // are refused and leave nothing behind.
  EXPECT_NE(mysql_query(client_, "CREATE INDEX K_1 ON sbtest1(id)"), 0);
  EXPECT_NE(mysql_query(client_, "CREATE UNIQUE INDEX u2 ON sbtest1(k)"), 0);
  EXPECT_EQ(mysql_errno(client_), 1062u) << mysql_error(client_);
  EXPECT_NE(std::string(mysql_error(client_)).find("Duplicate entry '1' for key 'u2'"), std::string::npos)
      << mysql_error(client_);
  EXPECT_EQ(IndexNamed(*table, "u2"), nullptr);
  int keys = 0;
  for (const IndexInfo* each = table->m_pIndexList; each != nullptr; each = each->m_pNext) ++keys;
  EXPECT_EQ(keys, 2);

  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(false));
  table = Table();
  ASSERT_NE(table, nullptr);
  index = IndexNamed(*table, "k_1");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(ScanKeys(*index), expected);
  EXPECT_EQ(IndexNamed(*table, "u2"), nullptr);

  // DROP INDEX takes it away, the record and the file's entry too.
  auto* file = static_cast<CCacheIndexFile*>(index->m_pIndexFile);
  const int32_t id = index->m_nIndexID;
  ASSERT_EQ(mysql_query(client_, "DROP INDEX k_1 ON sbtest1"), 0) << mysql_error(client_);
  EXPECT_EQ(IndexNamed(*table, "k_1"), nullptr);
  EXPECT_NE(file->HasObject(id), kOk);
  EXPECT_NE(mysql_query(client_, "DROP INDEX k_1 ON sbtest1"), 0);
  EXPECT_EQ(mysql_errno(client_), 1091u) << mysql_error(client_);
  Stop();
  ASSERT_NO_FATAL_FAILURE(Start(false));
  table = Table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(IndexNamed(*table, "k_1"), nullptr);
  EXPECT_NE(IndexNamed(*table, "PRIMARY"), nullptr);
}

}  // namespace
}  // namespace trelun::e2e
