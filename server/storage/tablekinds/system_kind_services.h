#pragma once
// What the system table kind's handler hands its schema statements to:
// the schema services and the session table, registered by the host at
// start (tests register their own). Without them a schema statement
// answers kNullArgument.
#include "server/catalog/schema/create_table.h"

namespace trelun {

class CSessionManage;
class SchemaObjectLock;

struct SystemKindServices {
  SchemaServices schema;
  CSessionManage* sessions = nullptr;
  // The tables' object lock; null takes none (the host registers the
  // transaction layer's).
  SchemaObjectLock* object_lock = nullptr;
};

void SetSystemKindServices(const SystemKindServices* services);
const SystemKindServices* RegisteredSystemKindServices();

}  // namespace trelun
