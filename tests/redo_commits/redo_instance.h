#pragma once
// A persistence-service instance whose redo log is three small groups, so
// that every record of a test stays on disk; and its records read back from
// the group files, entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "formats/redo_log_header.h"
#include "formats/redo_record.h"
#include "formats/system_file.h"
#include "formats/system_parameter_table.h"
#include "formats/tests/support/test_objects.h"
#include "storage_service/redo/redo_group_setup.h"
#include "storage_service/tests/shell/storage_service_instance.h"

namespace trelun::storage_service::testing {

inline constexpr uint32_t kTimeoutMs = 20000;
inline constexpr int32_t kGroupSize = 64 * 1024;  // three groups hold every record of a run: none is reused

class RedoInstance : public StorageServiceInstance {
 protected:
  static void SetParameter(std::vector<uint8_t>& file, int32_t n, int32_t value) {
    std::memcpy(file.data() + SystemParameterOffset(n), &value, sizeof value);
  }

  void SetUp() override {
    StorageServiceInstance::SetUp();
    WriteConfig("persistenceintervals=300\nAutoStartService=0");
    std::vector<uint8_t> system = ReadBytes(DatabaseFolder() + "System.dbf");
    SetParameter(system, kParamRedoOnlineGroups, 3);
    SetParameter(system, kParamRedoMaxSize, kGroupSize);
    SetParameter(system, kParamTransactionLogicSlots, 100);  // the server's attach asks for 1 to 100000
    WriteBytes(DatabaseFolder() + "System.dbf", system);
    ASSERT_EQ(formats::testing::RunProgram(kStorageProgram, {"/RegServer"}), 0);
  }

  // The head of every record in the group files, walked entry by entry from
  // each header to its group's recorded size (read after an orderly stop).
  std::vector<formats::RedoRecordHead> RecordsOnDisk() {
    std::vector<formats::RedoRecordHead> records;
    for (int index = 0; index < 3; ++index) {
      const std::vector<uint8_t> file = ReadBytes(DatabaseFolder() + "Redo/Redo" + std::to_string(index) + ".log");
      formats::RedoLogHeader header{};
      if (file.size() < sizeof header) continue;
      std::memcpy(&header, file.data(), sizeof header);
      const size_t end = header.size > 0 ? std::min(file.size(), static_cast<size_t>(header.size)) : 0;
      for (size_t at = sizeof header; at + sizeof(formats::RedoRecordHead) <= end;) {
        formats::RedoRecordHead head{};
        std::memcpy(&head, file.data() + at, sizeof head);
        if (head.tag != formats::kRedoRecordTag || head.length < sizeof head) break;
        records.push_back(head);
        at += head.length;
      }
    }
    return records;
  }
};

}  // namespace trelun::storage_service::testing
