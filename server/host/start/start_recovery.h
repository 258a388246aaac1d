#pragma once
// Recovery from the redo log as a step of the service's start (system
// parameter 9 at 1): after the wait for the persistence service and the
// catalogue load, before any listener opens. The points come from the
// system file's header, the newest stamp from the redo ring, the entries
// from the online groups in the database's "Redo/" folder; each statement
// runs through its table's handler. After a recovery that read the log,
// everything is saved, so that the points reach the log's newest stamp
// and the next start finds nothing to do.
#include <cstdint>

namespace trelun {

class ServerRuntime;
struct TableKindServices;

// 0, or why the start must stop (already logged).
[[nodiscard]] int32_t RecoverAtStart(ServerRuntime& runtime, const TableKindServices& services);

}  // namespace trelun
