#pragma once
// A server started in this process against the instance's real
// TrelunStorage, with an added cached table file (and, when asked, an
// added cached index file) and a MySQL client connected over its port.
// Tables are made as CREATE TABLE makes them; their rows are placed
// through the table file's own row slots, and the keys of the table's
// indexes through the index file's key operations, as one finished change.
#include <gtest/gtest.h>
#include <mysql.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "core/maps/map_data_modify.h"
#include "core/values/cell/fresh_cells.h"
#include "formats/data_file_types.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/table_definition.h"
#include "server/host/wiring/cached_table_opener.h"
#include "server/host/entry/host_statements.h"
#include "server/host/shell/mysql_service.h"
#include "server/host/shell/service_manager.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "server/system/data_file_registry_commands.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"
#include "tests/service_host/placed_rows.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {

// The rows a query gives, one text per row with its cells joined by '|'.
inline std::vector<std::string> Rows(MYSQL* client, const std::string& query, unsigned* error) {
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

class CachedTableServer : public ServiceInstance {
 protected:
  // The cells of row `i`, one per column slot of the table (NULL on entry);
  // text cells made by Text.
  using RowCells = std::function<void(int i, std::vector<ValueCell>& cells)>;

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

  // With `index_file` an added cached index file takes the tables' keys.
  void Start(bool index_file = false) {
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
    if (index_file) {
      ASSERT_EQ(manage->file_commands().AddQuoltFile(
                    stamp_, "cached_keys.dbf", "CachedKeys",
                    static_cast<uint8_t>(formats::DataFileType::kCachedIndexFile), int64_t{64} << 20, 10),
                kOk)
          << FilesText(LogFolder(), "TrelunStorage");
    }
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
    client_ = Connect();
    ASSERT_NE(client_, nullptr);
  }

  // A VARCHAR cell of `text`, kept until the row is placed; as every text
  // cell's, its length counts the terminating NUL.
  ValueCell Text(std::string text) {
    const std::string& kept = row_texts_.emplace_back(std::move(text));
    return BytesCell(ValueType::Varchar, kept.c_str(), static_cast<uint32_t>(kept.size() + 1));
  }

  // A further client of the server (null on failure, with a test failure).
  MYSQL* Connect() {
    MYSQL* client = mysql_init(nullptr);
    if (mysql_real_connect(client, "127.0.0.1", "root", password_.c_str(), "Trelun", port_, nullptr, 0) == nullptr) {
      ADD_FAILURE() << mysql_error(client);
      mysql_close(client);
      return nullptr;
    }
    return client;
  }

  // A table of the added file made by `create` (the first cached table
  // file takes it, the first index file its keys).
  ObjectInfo* Create(const std::string& name, const std::string& create) {
    const DatabaseInfo* database = runtime_.dictionary().FindDatabase("Trelun");
    if (database == nullptr) return nullptr;
    ObjectInfo* table = nullptr;
    EXPECT_EQ(placed::CreateTable(runtime_, database->m_nDatabaseNo, create.c_str(), name.c_str(), &table), kOk);
    return table;
  }

  // Places rows 0..count-1 of `table` through the file's slots and their
  // keys into the table's indexes, as one finished change.
  void Fill(ObjectInfo& table, int count, const RowCells& cells_of) {
    placed::RowPlacer placer(runtime_, table, *file_);
    const IndexFileContext keys = placer.key_context();
    for (int i = 0; i < count; ++i) {
      std::vector<ValueCell> cells(placer.column_count(), NullCell());
      row_texts_.clear();
      cells_of(i, cells);
      RecordDescriptor record;
      DataID id = 0;
      ASSERT_EQ(placer.Place(cells, &record, &id), kOk) << i;
      for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
        IndexSearchState state;
        ASSERT_EQ(BuildIndexKey(placer.columns(), *index, RecordView{record.record, record.length}, state), kOk);
        state.index = index;
        state.index_id = static_cast<uint32_t>(index->m_nIndexID);
        state.key_kind = index->m_nIndexType;
        state.data_id = id;
        CBaseIndexFile* index_file = IndexFileOf(*index);
        ASSERT_NE(index_file, nullptr) << index->m_sIndexName;
        ASSERT_EQ(index_file->InsertIndex(keys, state), kOk) << index->m_sIndexName << " row " << i;
      }
    }
    ASSERT_EQ(placer.Finish(), kOk);
  }

  ServerRuntime runtime_;
  CGreshMemServiceManage manager_{runtime_};
  bool started_ = false;
  int64_t stamp_ = 0;
  CCacheTableFile* file_ = nullptr;
  std::unique_ptr<HostStatements> statements_;
  std::unique_ptr<MySqlService> mysql_;
  MYSQL* client_ = nullptr;
  std::deque<std::string> row_texts_;
};

}  // namespace trelun::e2e
