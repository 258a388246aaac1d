// A cached table file added to a server started in this process against
// the instance's real TrelunStorage: the file command adds it, the server
// opens it over its buffer cache, and rows placed through its slots past
// the file's size make it grow while it stays open (the resize keeps the
// open file; the persistence service gives its header the new size).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/byte_layout_field.h"
#include "formats/data_file_types.h"
#include "server/host/cached_table_opener.h"
#include "server/host/service_manager.h"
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

TEST_F(ServiceInstance, AnAddedTableFileGrowsWhileItStaysOpen) {
  ServerRuntime runtime;
  CGreshMemServiceManage manager(runtime);
  ASSERT_NO_FATAL_FAILURE(StartServerInProcess(runtime, manager));
  CSystemManage* manage = runtime.manage();
  ASSERT_NE(manage, nullptr);

  const int64_t stamp = runtime.stamps().GetTimestamp(nullptr);
  ASSERT_EQ(manage->file_commands().AddQuoltFile(stamp, "table1.dbf", "TableOne",
                                                 static_cast<uint8_t>(formats::DataFileType::kCachedTableDataFile),
                                                 kSmallestDataFile, 10),
            kOk)
      << FilesText(LogFolder(), "TrelunStorage");
  QuoltFileEntry* entry = nullptr;
  ASSERT_EQ(manage->file_commands().FindQuoltFileByName("TableOne", &entry), kOk);
  auto* opened = dynamic_cast<OpenedCachedTableFile*>(entry->file.get());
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
  // Rows until the blocks pass the file's first size (bounded).
  std::vector<DataID> ids;
  const int32_t bound = static_cast<int32_t>(2 * first_size / kRowLength);
  while (BYTE_LAYOUT_LOAD(file.header(), formats::CachedFileHeader, FileSize) == first_size &&
         static_cast<int32_t>(ids.size()) < bound) {
    const std::string row = RowText(static_cast<int32_t>(ids.size()));
    DataID id = 0;
    ASSERT_EQ(file.InsertRecord(context, reinterpret_cast<const uint8_t*>(row.data()), kRowLength, &id), kOk)
        << ids.size() << " rows placed";
    ids.push_back(id);
  }
  const int64_t grown = BYTE_LAYOUT_LOAD(file.header(), formats::CachedFileHeader, FileSize);
  EXPECT_EQ(grown, first_size + int64_t{64} * 1048576);
  // The same open file, and the file on disk grew with its header.
  EXPECT_EQ(entry->file.get(), opened);
  EXPECT_EQ(entry->file_size, grown);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(entry->path)), grown);
  for (int32_t i = 0; i < static_cast<int32_t>(ids.size()); ++i) {
    RowReadRequest request;
    request.data_id = ids[static_cast<size_t>(i)];
    ASSERT_EQ(file.ReadRecord(context, request), kOk);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(request.data), static_cast<size_t>(request.length)),
              RowText(i));
  }
  session->current_modified->Clear();
  runtime.RaiseStopping();
  manager.Stop();
  manager.Release();
}

}  // namespace
}  // namespace trelun::e2e
