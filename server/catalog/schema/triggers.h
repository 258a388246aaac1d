#pragma once
// DROP TRIGGER. No trigger can be made yet: CREATE TRIGGER is refused, and
// a system file that holds trigger entries does not load. A trigger name is
// looked up all the same, so the statement answers as it will once there
// are triggers.
#include <cstdint>

#include "server/catalog/schema/schema_call.h"

namespace trelun {

// DROP TRIGGER [IF EXISTS] [database.]name (`database` empty: the
// statement's current database). kTriggerNotFound for a name that names no
// trigger (with IF EXISTS: kOk, and MySQL's note 1360 is raised);
// kNoDatabaseSelected without a database; kLockWaitTimeout when the
// dictionary lock is not had; kUnderDevelopment for a trigger found, whose
// entry cannot be removed yet.
[[nodiscard]] int32_t DropTrigger(const SchemaServices& services, const SchemaCall& call, const char* name,
                                  const char* database, bool if_exists);

}  // namespace trelun
