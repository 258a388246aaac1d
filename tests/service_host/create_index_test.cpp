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
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/maps/map_data_modify.h"
#include "core/values/cell/fresh_cells.h"
#include "formats/data_file_types.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/cached_index_opener.h"
#include "server/host/cached_table_opener.h"
#include "server/host/host_index_keys.h"
#include "server/host/host_statements.h"
#include "server/host/host_system_kind.h"
#include "server/host/mysql_service.h"
#include "server/host/service_manager.h"
#include "server/storage/index/cached_index_scan.h"
#include "server/storage/tablekinds/record_builder.h"
#include "server/storage/tablekinds/record_columns.h"
#include "server/system/data_file_registry_commands.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 10000;
constexpr int kDistinctK = 997;
constexpr const char* kCreateTable =
    "CREATE TABLE sbtest1 (id INT NOT NULL AUTO_INCREMENT, k INT NOT NULL DEFAULT 0, "
    "c CHAR(120) NOT NULL DEFAULT '', pad CHAR(60) NOT NULL DEFAULT '', PRIMARY KEY (id))";

using Key = std::pair<int64_t, int64_t>;  // the key's value, its row's DataID

class VectorBuffers final : public IRecordBufferSource {
 public:
  int32_t GetRecordBuffer(uint32_t& size, uint8_t*& buffer) override {
    bytes_.assign(size, 0);
    buffer = bytes_.data();
    return kOk;
  }

 private:
  std::vector<uint8_t> bytes_;
};

IndexInfo* IndexNamed(const ObjectInfo& table, const char* name) {
  for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (std::string(index->m_sIndexName) == name) return index;
  }
  return nullptr;
}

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

  // Rows id 1..count with k = id % kDistinctK, through the table file's
  // slots as one finished change; the keys they give, sorted.
  std::vector<Key> Fill(ObjectInfo& table, int count) {
    std::vector<Key> keys;
    auto* file = dynamic_cast<CCacheTableFile*>(static_cast<IVirtualMemoryFile*>(table.m_pDataFile));
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return keys;
    SessionInfo* session = runtime_->main_session();
    session->current_modified->Clear();
    CExecuteContext exec;
    exec.session = &session->transaction;
    exec.stamp = runtime_->stamps().GetTimestamp(nullptr);
    BlockContext context;
    context.rows.context = &exec;
    context.rows.stamps = &runtime_->stamps();
    context.rows.blocks = file;
    context.file = file;
    context.manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
    VectorBuffers buffers;
    CTrelunBufferPool pool;
    RecordBuildContext build;
    build.columns = ColumnsOfObject(table);
    build.buffers = &buffers;
    build.pool = &pool;
    CInsertRecordBuilder builder(build);
    const std::string c(120, 'c');
    const std::string pad(60, 'p');
    for (int id = 1; id <= count; ++id) {
      std::vector<ValueCell> cells(build.columns.columnCount, NullCell());
      cells[0] = IntCell(id);
      cells[1] = IntCell(id % kDistinctK);
      cells[2] = BytesCell(ValueType::Varchar, c.data(), static_cast<uint32_t>(c.size()));
      cells[3] = BytesCell(ValueType::Varchar, pad.data(), static_cast<uint32_t>(pad.size()));
      for (uint32_t slot = 0; slot < 4; ++slot) EXPECT_EQ(FitValueToSlot(build, slot, cells[slot]), kOk);
      uint32_t length = 0;
      EXPECT_EQ(builder.RecordSizeOf(cells.data(), kHeadKindNone, &length), kOk);
      RecordDescriptor record;
      record.head_kind = kHeadKindNone;
      EXPECT_EQ(builder.BuildFromValues(cells.data(), length, record), kOk);
      DataID data_id = 0;
      EXPECT_EQ(file->InsertRecord(context, record.record, static_cast<int32_t>(record.length), &data_id), kOk);
      keys.emplace_back(id % kDistinctK, static_cast<int64_t>(data_id));
    }
    CMapDataModify& modified = *session->current_modified;
    for (uint32_t i = 0; i < modified.Count(); ++i) {
      if (modified.At(i).number != 0) {
        EXPECT_EQ(file->QueueBlockFlush(exec.session, modified.At(i).number, 0), kOk);
      }
    }
    modified.Clear();
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // Every key of the index through the index file's own scan, in order.
  std::vector<Key> ScanKeys(IndexInfo& index) {
    std::vector<Key> keys;
    auto* file = static_cast<CCacheIndexFile*>(index.m_pIndexFile);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return keys;
    HostIndexKeys services(runtime_->stamps());
    const IndexFileContext context{&runtime_->main_session()->transaction,
                                   runtime_->stamps().GetTimestamp(nullptr), nullptr};
    CachedIndexScan scan(*file, services, context, &index, index.m_nIndexType);
    EXPECT_EQ(scan.Begin(), kOk);
    for (int32_t code = kOk; code == kOk; code = scan.NextLeaf()) {
      for (;;) {
        const uint8_t* key = nullptr;
        EXPECT_EQ(scan.NextKey(&key), kOk);
        if (key == nullptr) break;
        ValueCell value;
        ValueCell row;
        EXPECT_EQ(file->GetKeyFieldValue(context, &index, index.m_nIndexType, scan.range().leaf.node(), key, 0, &value),
                  kOk);
        EXPECT_EQ(file->GetKeyFieldValue(context, &index, index.m_nIndexType, scan.range().leaf.node(), key, 1, &row),
                  kOk);
        keys.emplace_back(value.Int(), row.Bigint());
      }
    }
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
  ASSERT_EQ(mysql_query(client_, kCreateTable), 0) << mysql_error(client_);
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
  const std::vector<std::string> names = Column("SHOW INDEX FROM sbtest1 FROM Trelun", 2);
  EXPECT_NE(std::find(names.begin(), names.end(), "k_1"), names.end()) << ::testing::PrintToString(names);

  // A second key of the same name, and a unique key over repeated values,
  // are refused and leave nothing behind.
  EXPECT_NE(mysql_query(client_, "CREATE INDEX K_1 ON sbtest1(id)"), 0);
  EXPECT_NE(mysql_query(client_, "CREATE UNIQUE INDEX u2 ON sbtest1(k)"), 0);
  EXPECT_EQ(mysql_errno(client_), 1062u) << mysql_error(client_);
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
