#pragma once
// What the system table kind's handler hands its schema statements to:
// the schema services and the session table, registered by the host at
// start (tests register their own). Without them a schema statement
// answers kNullArgument.
#include <cstdint>
#include <functional>
#include <string_view>

#include "server/catalog/schema/create_table.h"

namespace trelun {

class CSessionManage;
class LoadedAccountStore;
class SchemaObjectLock;
struct CExecuteContext;

// The data-file commands of ALTER SYSTEM: the system manager's, which keep
// paths inside the instance folder, through the host.
class SystemFileCommands {
 public:
  virtual ~SystemFileCommands() = default;
  [[nodiscard]] virtual int32_t AddFile(int64_t stamp, std::string_view path, std::string_view name, uint8_t type,
                                        int64_t size) = 0;
  // The number of the registered file `path` names: kOk, or 103.
  [[nodiscard]] virtual int32_t FindFile(std::string_view path, uint8_t* file_number) = 0;
  [[nodiscard]] virtual int32_t DropFile(int64_t stamp, std::string_view path) = 0;
};

struct SystemKindServices {
  SchemaServices schema;
  CSessionManage* sessions = nullptr;
  // The tables' object lock; null takes none (the host registers the
  // transaction layer's).
  SchemaObjectLock* object_lock = nullptr;
  SystemFileCommands* files = nullptr;
  // The user table the account statements change; null: they answer
  // kUnderDevelopment.
  LoadedAccountStore* accounts = nullptr;
  // SET's assignments (the chain from the record's detail), run by the
  // statement layer; null: SET answers kUnderDevelopment.
  std::function<int32_t(CExecuteContext& context, uint32_t first)> run_set;
  // ALTER SYSTEM SET's parameter assignments (the chain from the record's
  // detail); null: answered kUnderDevelopment.
  std::function<int32_t(CExecuteContext& context, uint32_t first)> run_parameters;
  // Whether the statement's account holds SUPER; null: it does not.
  std::function<bool(CExecuteContext& context)> has_super;
};

void SetSystemKindServices(const SystemKindServices* services);
const SystemKindServices* RegisteredSystemKindServices();

}  // namespace trelun
