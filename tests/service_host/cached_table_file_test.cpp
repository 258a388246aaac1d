// A cached table file added to a server started in this process against
// the instance's real TrelunStorage: the file command adds it, the server
// opens it over its buffer cache, and rows placed through its slots past
// the file's end make it grow while it stays open (a resize keeps the open
// file; the persistence service gives its header the new size). The rows,
// committed and flushed, read back after the server starts again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/maps/map_data_modify.h"
#include "formats/byte_layout_field.h"
#include "formats/data_file_types.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/wiring/cached_table_opener.h"
#include "server/host/shell/service_manager.h"
#include "server/system/data_file_registry_commands.h"
#include "server/system/execute_context.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

constexpr int32_t kTable = 900;
constexpr int32_t kRowLength = 1000;

std::string RowText(int32_t i) {
  std::string text = "row " + std::to_string(i) + " ";
  text.resize(kRowLength, static_cast<char>('a' + i % 26));
  return text;
}

// A cached table file added through the file command to the running
// server: its open file object and entry, or null (the service's log
// shown).
OpenedCachedTableFile* AddTableFile(CSystemManage& manage, int64_t stamp, const char* path, const char* name,
                                    const std::function<std::string()>& service_log, QuoltFileEntry** entry) {
  const int32_t added = manage.file_commands().AddQuoltFile(
      stamp, path, name, static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile), kSmallestDataFile, 10);
  EXPECT_EQ(added, kOk) << service_log();
  *entry = nullptr;
  if (added != kOk || manage.file_commands().FindQuoltFileByName(name, entry) != kOk) return nullptr;
  return dynamic_cast<OpenedCachedTableFile*>((*entry)->file.get());
}

TEST_F(ServiceInstance, AnAddedTableFileGrowsWhileItStaysOpen) {
  ServerRuntime runtime;
  CGreshMemServiceManage manager(runtime);
  ASSERT_NO_FATAL_FAILURE(StartServerInProcess(runtime, manager));
  CSystemManage* manage = runtime.manage();
  ASSERT_NE(manage, nullptr);

  const int64_t stamp = runtime.stamps().GetTimestamp(nullptr);
  QuoltFileEntry* entry = nullptr;
  OpenedCachedTableFile* opened =
      AddTableFile(*manage, stamp, "table1.dbf", "TableOne", [&] { return FilesText(LogFolder(), "TrelunStorage"); },
                   &entry);
  ASSERT_NE(opened, nullptr);
  CCacheTableFile& file = opened->file();
  const int64_t first_size = BYTE_LAYOUT_LOAD(file.header(), formats::CachedFileHeader, FileSize);
  ASSERT_EQ(first_size, kSmallestDataFile);

  StorageCallContext call;
  call.stamp = stamp;
  CTableManage* table = nullptr;
  ASSERT_EQ(file.AddObjectEntry(call, kTable, 1, 0, &table), kOk);
  SessionInfo* session = runtime.main_session();
  session->current_modified->Clear();
  CExecuteContext exec;
  exec.session = &session->transaction;
  exec.stamp = stamp;
  BlockContext context;
  context.rows.context = &exec;
  context.rows.stamps = &runtime.stamps();
  context.file = &file;
  context.manager = table;
  // Rows until the blocks pass the file's first end (bounded): the file
  // grows on the way, through the allocation's resize or through the
  // persistence service's own upkeep, whichever comes first.
  auto used_end = [&] { return BYTE_LAYOUT_LOAD(file.header(), formats::CachedFileHeader, UsedEnd); };
  std::vector<DataID> ids;
  const int32_t bound = static_cast<int32_t>(2 * first_size / kRowLength);
  while (used_end() <= first_size && static_cast<int32_t>(ids.size()) < bound) {
    const std::string row = RowText(static_cast<int32_t>(ids.size()));
    DataID id = 0;
    ASSERT_EQ(file.InsertRecord(context, reinterpret_cast<const uint8_t*>(row.data()), kRowLength, &id), kOk)
        << ids.size() << " rows placed";
    ids.push_back(id);
  }
  ASSERT_GT(used_end(), first_size);
  const int64_t grown = BYTE_LAYOUT_LOAD(file.header(), formats::CachedFileHeader, FileSize);
  EXPECT_GE(grown, first_size + int64_t{64} * 1048576);
  // The same open file, and the file on disk grew with its header.
  EXPECT_EQ(entry->file.get(), opened);
  EXPECT_GE(static_cast<int64_t>(std::filesystem::file_size(entry->path)), used_end());
  for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i) {
    RowReadRequest request;
    request.data_id = ids[static_cast<size_t>(i)];
    ASSERT_EQ(file.ReadRecord(context, request), kOk);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(request.data), static_cast<size_t>(request.length)),
              RowText(i));
  }
  // Committed: the change list's blocks go to the writer; then flushed.
  CMapDataModify& modified = *session->current_modified;
  for (uint32_t i = 0; i < modified.Count(); ++i) {
    const DataModifyEntry& changed = modified.At(i);
    if (changed.number != 0) {
      ASSERT_EQ(file.QueueBlockFlush(exec.session, changed.number, 0), kOk);
    }
  }
  modified.Clear();
  ASSERT_EQ(manage->FlushAllToDisk(), kOk);
  const uint8_t number = entry->file_number;
  StopServer(runtime, manager);

  // The next start opens the grown file from its record.
  ServerRuntime again;
  CGreshMemServiceManage restarted(again);
  ASSERT_NO_FATAL_FAILURE(StartServerOnly(again, restarted));
  QuoltFileEntry* reopened = again.manage()->data_files().entry(number);
  ASSERT_NE(reopened, nullptr);
  auto* reopened_file = dynamic_cast<OpenedCachedTableFile*>(reopened->file.get());
  ASSERT_NE(reopened_file, nullptr);
  CCacheTableFile& read_file = reopened_file->file();
  EXPECT_GE(BYTE_LAYOUT_LOAD(read_file.header(), formats::CachedFileHeader, FileSize), grown);
  // A reader whose snapshot begins after the writer's stamp.
  CExecuteContext reader;
  reader.session = &again.main_session()->transaction;
  reader.stamp = stamp + 1;
  reader.session->snapshot.low = reader.stamp;
  reader.session->snapshot.high = reader.stamp;
  BlockContext reading;
  reading.rows.context = &reader;
  reading.rows.stamps = &again.stamps();
  reading.file = &read_file;
  for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i) {
    RowReadRequest request;
    request.data_id = ids[static_cast<size_t>(i)];
    ASSERT_EQ(read_file.ReadRecord(reading, request), kOk) << i;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(request.data), static_cast<size_t>(request.length)),
              RowText(i))
        << i;
  }
  StopServer(again, restarted);
}

// Dropping a table file drops the tables it holds: their rows go with the
// file, and the catalogue forgets them before the file is closed.
TEST_F(ServiceInstance, ADroppedTableFileTakesItsTablesOutOfTheCatalogue) {
  ServerRuntime runtime;
  CGreshMemServiceManage manager(runtime);
  ASSERT_NO_FATAL_FAILURE(StartServerInProcess(runtime, manager));
  CSystemManage* manage = runtime.manage();
  ASSERT_NE(manage, nullptr);
  const int64_t stamp = runtime.stamps().GetTimestamp(nullptr);
  QuoltFileEntry* entry = nullptr;
  OpenedCachedTableFile* opened =
      AddTableFile(*manage, stamp, "table2.dbf", "TableTwo", [&] { return FilesText(LogFolder(), "TrelunStorage"); },
                   &entry);
  ASSERT_NE(opened, nullptr);

  ObjectInfo* table = NewObjectInfo();
  table->m_nObjectID = kTable;
  table->m_nObjectType = 1;
  table->m_nFileNo = entry->file_number;
  std::memcpy(table->m_sObjectName, "DROPPED_WITH_FILE", sizeof "DROPPED_WITH_FILE");
  ASSERT_EQ(runtime.dictionary().RegisterObject(table), kOk);
  StorageCallContext call;
  call.stamp = stamp;
  CTableManage* rows = nullptr;
  ASSERT_EQ(opened->file().AddObjectEntry(call, kTable, 1, 0, &rows), kOk);
  ASSERT_EQ(opened->file().HasObject(kTable), kOk);

  ASSERT_EQ(manage->file_commands().DropQuoltFile(stamp, "table2.dbf"), kOk);
  EXPECT_EQ(runtime.dictionary().FindObjectByID(kTable), nullptr);
  EXPECT_EQ(manage->file_commands().FindQuoltFileByName("TableTwo", &entry), kDataFileDoesNotExist);
  StopServer(runtime, manager);
}

}  // namespace
}  // namespace trelun::e2e
