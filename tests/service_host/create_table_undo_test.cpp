// CREATE TABLE on a server started in this process against the instance's
// real TrelunStorage, with a failure injected at each step after the first
// write: the table and index files (cached ones, or the memory data, B-tree
// and hash files) hold neither the table nor its keys afterwards, the
// dictionary has nothing and the id counter is back; the same statement
// then succeeds and its files hold what it made.
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/config/config_access.h"
#include "formats/data_file_types.h"
#include "formats/layout_field.h"
#include "formats/system_file_header_fields.h"
#include "platform/service/service_control.h"
#include "server/catalog/schema/table_definition.h"
#include "server/host/wiring/memory_file_opener.h"
#include "server/host/shell/service_manager.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "server/system/data_file_registry_commands.h"
#include "tests/service_host/service_instance.h"

namespace trelun::e2e {
namespace {

void AddFile(CSystemManage& manage, int64_t stamp, const char* path, const char* name, formats::DataFileType type) {
  EXPECT_EQ(manage.file_commands().AddQuoltFile(stamp, path, name, static_cast<uint8_t>(type), int64_t{16} << 20, 10),
            kOk);
}

// Where the statement's table and its two keys go.
struct UndoPlaces {
  const char* statement;
  formats::DataFileType table_type;
  formats::DataFileType first_key_type;
  formats::DataFileType second_key_type;
};

class CreateTableUndo : public ServiceInstance {
 protected:
  void Check(const UndoPlaces& places) {
    ASSERT_EQ(RunCommand(kBinFolder + "/TrelunStorage /RegServer").exit_code, 0);
    ASSERT_EQ(platform::StartService("TrelunStorage", 60000), platform::ServiceResult::kOk);
    ASSERT_TRUE(GlobalConfig().Load(ConfigFilePath()));
    ServerRuntime runtime;
    CGreshMemServiceManage manager(runtime);
    ASSERT_EQ(runtime.CreateMainSession(), kOk);
    ASSERT_EQ(manager.LoadConfiguration({}), kOk);
    ASSERT_EQ(manager.InitializeSystem(), kOk);
    CSystemManage& manage = *runtime.manage();
    const int64_t stamp = runtime.stamps().GetTimestamp(nullptr);
    // Files of every kind; the statement names the memory ones it uses.
    AddFile(manage, stamp, "tables.dbf", "Tables", formats::DataFileType::kCachedTableDataFile);
    AddFile(manage, stamp, "keys.dbf", "Keys", formats::DataFileType::kCachedIndexFile);
    AddFile(manage, stamp, "rows.dbf", "Mem", formats::DataFileType::kMemoryDataFile);
    AddFile(manage, stamp, "tree.dbf", "MemTree", formats::DataFileType::kMemoryBTreeIndexFile);
    AddFile(manage, stamp, "hash.dbf", "MemHash", formats::DataFileType::kMemoryHashIndexFile);
    const uint8_t table_file = FileOfType(manage, places.table_type);
    const uint8_t first_key_file = FileOfType(manage, places.first_key_type);
    const uint8_t second_key_file = FileOfType(manage, places.second_key_type);
    RegistryFileTable files;
    files.Bind(&manage.data_files());
    const DatabaseInfo* database = runtime.dictionary().FindDatabase("Trelun");
    ASSERT_NE(database, nullptr);
    uint8_t* header = manage.system_file()->header();

    testing::ParsedCreateTable parsed(database->m_nDatabaseNo);
    // A statement, with `fault` injected: AddTable's result; *id the table's
    // id (its two keys take the next two).
    auto create = [&](AddTableFault fault, int32_t* id) {
      EXPECT_EQ(parsed.Parse(places.statement), kOk);
      AddTableCall call = parsed.call(runtime.stamps().GetTimestamp(nullptr));
      call.session = &runtime.main_session()->core;
      call.transaction = &runtime.main_session()->transaction;
      const SchemaServices services = runtime.schema_services();
      EXPECT_EQ(ProcessAddTable(services, call), kOk);
      *id = DefinedId(LoadRecord<CreateTableRecord>(parsed.arena().ConvertOffset2Addr(call.table)).reserved0);
      InjectAddTableFault(fault);
      const int32_t rc = AddTable(services, call);
      InjectAddTableFault(AddTableFault::kNone);
      return rc;
    };
    for (AddTableFault fault :
         {AddTableFault::kKeyStorage, AddTableFault::kCreateObject, AddTableFault::kDescriptor, AddTableFault::kSave}) {
      SCOPED_TRACE(static_cast<int>(fault));
      int32_t id = 0;
      const int32_t next = LAYOUT_LOAD(header, SystemFileHeader, next_object_id);
      EXPECT_NE(create(fault, &id), kOk);
      ASSERT_NE(id, 0);
      EXPECT_EQ(runtime.dictionary().FindObject("u", database->m_nDatabaseNo), nullptr);
      EXPECT_EQ(runtime.dictionary().FindObjectByID(id), nullptr);
      EXPECT_FALSE(files.HoldsObject(table_file, id));
      EXPECT_FALSE(files.HoldsObject(first_key_file, id + 1));
      EXPECT_FALSE(files.HoldsObject(second_key_file, id + 2));
      // What ProcessAddTable took stays taken; AddTable took nothing more.
      EXPECT_EQ(LAYOUT_LOAD(header, SystemFileHeader, next_object_id), next + 3);
    }
    int32_t id = 0;
    ASSERT_EQ(create(AddTableFault::kNone, &id), kOk);
    const ObjectInfo* made = runtime.dictionary().FindObjectByID(id);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->m_pObjectManage, nullptr);
    EXPECT_TRUE(files.HoldsObject(table_file, id));
    EXPECT_TRUE(files.HoldsObject(first_key_file, id + 1));
    EXPECT_TRUE(files.HoldsObject(second_key_file, id + 2));

    runtime.RaiseStopping();
    manager.Stop();
    manager.Release();
  }

  static uint8_t FileOfType(CSystemManage& manage, formats::DataFileType type) {
    for (int n = 1; n < 256; ++n) {
      const QuoltFileEntry* entry = manage.data_files().entry(static_cast<uint8_t>(n));
      if (entry != nullptr && entry->file_type == static_cast<uint8_t>(type)) return static_cast<uint8_t>(n);
    }
    return 0;
  }
};

TEST_F(CreateTableUndo, AFailedCreateTableLeavesNothingInTheCachedFiles) {
  Check({"CREATE TABLE u (a INT PRIMARY KEY, b VARCHAR(9), KEY (b))", formats::DataFileType::kCachedTableDataFile,
         formats::DataFileType::kCachedIndexFile, formats::DataFileType::kCachedIndexFile});
}

TEST_F(CreateTableUndo, AFailedCreateTableLeavesNothingInTheMemoryFiles) {
  Check({"CREATE TABLE u (a INT PRIMARY KEY, b INT, KEY (b) USING HASH) DATAFILE 'Mem'",
         formats::DataFileType::kMemoryDataFile, formats::DataFileType::kMemoryBTreeIndexFile,
         formats::DataFileType::kMemoryHashIndexFile});
}

}  // namespace
}  // namespace trelun::e2e
