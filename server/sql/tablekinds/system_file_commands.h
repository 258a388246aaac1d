#pragma once
// The system kind's data-file commands over the system manager's: ALTER
// SYSTEM ADD and DROP of a data file, the paths resolved (and kept inside
// the instance folder) by the manager.
#include "server/sql/tablekinds/system_kind_services.h"

namespace trelun {

class DataFileCommands;

class ManagerFileCommands final : public SystemFileCommands {
 public:
  explicit ManagerFileCommands(DataFileCommands& commands) : commands_(commands) {}
  int32_t AddFile(int64_t stamp, std::string_view path, std::string_view name, uint8_t type, int64_t size) override;
  int32_t FindFile(std::string_view path, uint8_t* file_number) override;
  int32_t DropFile(int64_t stamp, std::string_view path) override;

 private:
  DataFileCommands& commands_;
};

}  // namespace trelun
