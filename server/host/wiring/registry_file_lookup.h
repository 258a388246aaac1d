#pragma once
// The binder's view of the instance's data files for ALTER SYSTEM: the
// system manager's registry, found by mapping name or by a path resolved
// as the file commands resolve it, the facts copied out under the
// registry's lock.
#include "server/sql/binder/binder_session.h"

namespace trelun {

class DataFileCommands;
class DataFileRegistry;

class RegistryFileLookup final : public DataFileLookup {
 public:
  RegistryFileLookup(DataFileCommands& commands, DataFileRegistry& files) : commands_(commands), files_(files) {}

  int32_t FindByName(std::string_view name, DataFileFacts* facts) const override;
  int32_t FindByPath(std::string_view path, DataFileFacts* facts) const override;

 private:
  DataFileCommands& commands_;
  DataFileRegistry& files_;
};

}  // namespace trelun
