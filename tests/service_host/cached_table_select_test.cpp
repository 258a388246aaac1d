// SELECT on a cached table through a server started in this process against
// the instance's real TrelunStorage, asked by a MySQL client over its port:
// the table is made as CREATE TABLE makes it in an added cached table file, its rows
// are placed through the file's own row slots, and the client reads them
// back through the query driver's full scan, filtered, limited and counted.
#include <gtest/gtest.h>
#include <mysql.h>

#include <map>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/maps/map_data_modify.h"
#include "core/values/cell/fresh_cells.h"
#include "formats/data_file_types.h"
#include "platform/tests/support/wait_until.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/table_definition.h"
#include "server/host/cached_table_opener.h"
#include "server/host/host_statements.h"
#include "server/host/mysql_service.h"
#include "server/host/service_manager.h"
#include "server/storage/tablekinds/record_builder.h"
#include "server/storage/tablekinds/record_columns.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "server/system/data_file_registry_commands.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 1500;  // several 16 KiB blocks of ~60-byte records

std::string NameOf(int i) { return "row-" + std::to_string(i) + "-" + std::string(static_cast<size_t>(i % 23), 'x'); }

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

// The rows a query gives, one text per row with its cells joined by '|'.
std::vector<std::string> Rows(MYSQL* client, const std::string& query, unsigned* error) {
  std::vector<std::string> rows;
  *error = 0;
  if (mysql_query(client, query.c_str()) != 0) {
    *error = mysql_errno(client);
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(client);
  if (result == nullptr) return rows;
  const unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    std::string text;
    for (unsigned c = 0; c < columns; ++c) text += (c == 0 ? "" : "|") + std::string(row[c] ? row[c] : "NULL");
    rows.push_back(text);
  }
  mysql_free_result(result);
  return rows;
}

class CachedTableSelect : public ServiceInstance {
 protected:
  void TearDown() override {
    if (client_ != nullptr) mysql_close(client_);
    if (mysql_ != nullptr) {
      runtime_.RaiseStopping();
      EXPECT_TRUE(mysql_->StopWithin(60000));
      mysql_.reset();
    }
    statements_.reset();
    if (started_) {
      manager_.Stop();
      manager_.Release();
    }
    ServiceInstance::TearDown();
  }

  void Start() {
    ASSERT_NO_FATAL_FAILURE(StartServerInProcess(runtime_, manager_));
    started_ = true;
    CSystemManage* manage = runtime_.manage();
    ASSERT_NE(manage, nullptr);
    stamp_ = runtime_.stamps().GetTimestamp(nullptr);
    ASSERT_EQ(manage->file_commands().AddQuoltFile(
                  stamp_, "cached_rows.dbf", "CachedRows",
                  static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile), kSmallestDataFile, 10),
              kOk)
        << FilesText(LogFolder(), "TrelunStorage");
    QuoltFileEntry* entry = nullptr;
    ASSERT_EQ(manage->file_commands().FindQuoltFileByName("CachedRows", &entry), kOk);
    auto* opened = dynamic_cast<OpenedCachedTableFile*>(entry->file.get());
    ASSERT_NE(opened, nullptr);
    file_ = &opened->file();
    statements_ = std::make_unique<HostStatements>(runtime_);
    statements_->executor().MarkStarted();  // as the shell marks it once started
    mysql_ = std::make_unique<MySqlService>(&manage->accounts(), runtime_.dictionary(), &statements_->engine(),
                                            &runtime_.sessions(), &ServerRuntime::ReadParameter);
    ASSERT_EQ(mysql_->Start(BuildMySqlSettings(GlobalConfig(), &ServerRuntime::ReadParameter, manage->system_file())),
              kOk);
    client_ = mysql_init(nullptr);
    ASSERT_NE(mysql_real_connect(client_, "127.0.0.1", "root", password_.c_str(), "Trelun", port_, nullptr, 0),
              nullptr)
        << mysql_error(client_);
  }

  // A table of the added file, made as CREATE TABLE makes it (the first
  // cached table file takes it).
  ObjectInfo* Create(const std::string& name) {
    const DatabaseInfo* database = runtime_.dictionary().FindDatabase("Trelun");
    if (database == nullptr) return nullptr;
    testing::ParsedCreateTable parsed(database->m_nDatabaseNo);
    const std::string create = "CREATE TABLE " + name + " (id BIGINT, name VARCHAR(40))";
    EXPECT_EQ(parsed.Parse(create.c_str()), kOk);
    AddTableCall call = parsed.call(runtime_.stamps().GetTimestamp(nullptr));
    call.session = &runtime_.main_session()->core;
    const SchemaServices services = runtime_.schema_services();
    EXPECT_EQ(ProcessAddTable(services, call), kOk);
    EXPECT_EQ(AddTable(services, call), kOk);
    return runtime_.dictionary().FindObject(name.c_str(), database->m_nDatabaseNo);
  }

  // Places rows 0..count-1 of `table` through the file's slots, as one
  // finished change: id i, name NameOf(i) (NULL for every 100th row).
  void Fill(ObjectInfo& table, int count) {
    SessionInfo* session = runtime_.main_session();
    session->current_modified->Clear();
    CExecuteContext exec;
    exec.session = &session->transaction;
    exec.stamp = runtime_.stamps().GetTimestamp(nullptr);
    BlockContext context;
    context.rows.context = &exec;
    context.rows.stamps = &runtime_.stamps();
    context.rows.blocks = file_;
    context.file = file_;
    context.manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
    VectorBuffers buffers;
    CTrelunBufferPool pool;
    RecordBuildContext build;
    build.columns = ColumnsOfObject(table);
    build.buffers = &buffers;
    build.pool = &pool;
    CInsertRecordBuilder builder(build);
    for (int i = 0; i < count; ++i) {
      const std::string name = NameOf(i);
      // One cell per column slot of the table; the slots past the two
      // columns stay NULL.
      std::vector<ValueCell> cells(build.columns.columnCount, NullCell());
      ASSERT_GE(cells.size(), 2u);
      cells[0] = BigintCell(i);
      if (i % 100 != 0) cells[1] = BytesCell(ValueType::Varchar, name.data(), static_cast<uint32_t>(name.size()));
      for (uint32_t slot = 0; slot < 2; ++slot) ASSERT_EQ(FitValueToSlot(build, slot, cells[slot]), kOk);
      uint32_t length = 0;
      ASSERT_EQ(builder.RecordSizeOf(cells.data(), kHeadKindNone, &length), kOk);
      RecordDescriptor record;
      record.head_kind = kHeadKindNone;
      ASSERT_EQ(builder.BuildFromValues(cells.data(), length, record), kOk);
      DataID id = 0;
      ASSERT_EQ(file_->InsertRecord(context, record.record, static_cast<int32_t>(record.length), &id), kOk) << i;
    }
    CMapDataModify& modified = *session->current_modified;
    for (uint32_t i = 0; i < modified.Count(); ++i) {
      if (modified.At(i).number != 0) {
        ASSERT_EQ(file_->QueueBlockFlush(exec.session, modified.At(i).number, 0), kOk);
      }
    }
    modified.Clear();
  }

  ServerRuntime runtime_;
  CGreshMemServiceManage manager_{runtime_};
  bool started_ = false;
  int64_t stamp_ = 0;
  CCacheTableFile* file_ = nullptr;
  std::unique_ptr<HostStatements> statements_;
  std::unique_ptr<MySqlService> mysql_;
  MYSQL* client_ = nullptr;
};

TEST_F(CachedTableSelect, PlacedRowsComeBackThroughTheClient) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ObjectInfo* table = Create("cached_rows");
  ASSERT_NE(table, nullptr);
  ObjectInfo* empty = Create("cached_empty");
  ASSERT_NE(empty, nullptr);
  ASSERT_NO_FATAL_FAILURE(Fill(*table, kRows));

  unsigned error = 0;
  // Every row once, each with its own columns.
  std::map<long, std::string> seen;
  for (const std::string& row : Rows(client_, "SELECT id, name FROM cached_rows", &error)) {
    const size_t bar = row.find('|');
    ASSERT_NE(bar, std::string::npos) << row;
    const long id = std::stol(row.substr(0, bar));
    EXPECT_TRUE(seen.emplace(id, row.substr(bar + 1)).second) << "twice: " << row;
  }
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kRows));
  for (const auto& [id, name] : seen) {
    ASSERT_EQ(name, id % 100 == 0 ? "NULL" : NameOf(static_cast<int>(id))) << id;
  }

  struct Case {
    const char* query;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT name FROM cached_rows WHERE id = 777", {NameOf(777)}},
      {"SELECT id FROM cached_rows WHERE name IS NULL AND id < 300 ORDER BY id", {"0", "100", "200"}},
      {"SELECT COUNT(*), SUM(id) FROM cached_rows",
       {std::to_string(kRows) + "|" + std::to_string(kRows * (kRows - 1) / 2)}},
      {"SELECT id FROM cached_rows WHERE id >= 1495 ORDER BY id DESC LIMIT 2", {"1499", "1498"}},
      {"SELECT COUNT(*) FROM cached_empty", {"0"}},
      {"SELECT id FROM cached_empty", {}},
      // A join of the two tables reads each through its own scan.
      {"SELECT COUNT(*) FROM cached_rows a JOIN cached_rows b ON a.id = b.id + 1000 WHERE b.id < 10", {"10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Rows(client_, c.query, &error), c.rows);
    EXPECT_EQ(error, 0u) << mysql_error(client_);
  }
  // Each SELECT gave its share lock back at its end. The last one's end
  // may come just after its rows reached the client: wait for that state.
  ASSERT_NE(table->m_pTransSlots, nullptr);
  const auto all_slots_free = [&] {
    for (int slot = 0; slot < kTableTransSlotCount; ++slot) {
      if (table->m_pTransSlots[slot].m_nTransactionId != 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(platform::testing::WaitUntil(all_slots_free));
  for (int slot = 0; slot < kTableTransSlotCount; ++slot) {
    EXPECT_EQ(table->m_pTransSlots[slot].m_nTransactionId, 0) << slot;
  }
  // An INSERT's row reads back with the placed ones.
  ASSERT_EQ(mysql_query(client_, "INSERT INTO cached_rows VALUES (5000, 'new')"), 0) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT name FROM cached_rows WHERE id = 5000", &error), std::vector<std::string>{"new"});
  EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM cached_rows", &error),
            std::vector<std::string>{std::to_string(kRows + 1)});
  // DELETE and UPDATE change the placed rows their query finds.
  ASSERT_EQ(mysql_query(client_, "DELETE FROM cached_rows WHERE id = 3"), 0) << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 1u);
  ASSERT_EQ(mysql_query(client_, "UPDATE cached_rows SET name = 'changed' WHERE id = 4"), 0) << mysql_error(client_);
  EXPECT_EQ(mysql_affected_rows(client_), 1u);
  EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM cached_rows", &error), std::vector<std::string>{std::to_string(kRows)});
  EXPECT_EQ(Rows(client_, "SELECT name FROM cached_rows WHERE id IN (3, 4) ORDER BY id", &error),
            std::vector<std::string>{"changed"});
  // LIMIT without an order stops after as many rows, whichever they are.
  EXPECT_EQ(Rows(client_, "SELECT id FROM cached_rows LIMIT 5", &error).size(), 5u);
  EXPECT_EQ(error, 0u) << mysql_error(client_);
}

}  // namespace
}  // namespace trelun::e2e
