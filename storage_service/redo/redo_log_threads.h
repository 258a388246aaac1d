#pragma once
// The redo log on the log manager's redo writer thread: set up (LogInit)
// at start, and again after a reload of the data, when the old writer is
// stopped first and a new one started. A new writer goes on with the
// ring's counts of the status block, so the server's numbering of its
// records stays true across the restart.
#include "formats/status_block_view.h"
#include "formats/system_file_image.h"
#include "storage_service/log_manager.h"
#include "storage_service/redo/discard_redo_variable.h"
#include "storage_service/redo/redo_save_gate.h"

namespace trelun::storage_service {

struct RedoLogPlace {
  SystemFileImage header;
  formats::StatusBlockView status;
  bool force_flush = true;
  RedoSaveGate* save_gate = nullptr;
  bool discard_damaged = false;  // RedoLogInit::discard_damaged
};

// Sets the redo log up and gives the writer thread's body: an empty body
// when the system file gives no group size; false (logged) when the set-up
// failed. `reset` starts every group afresh, as for a restored database.
[[nodiscard]] bool MakeRedoWriterBody(CLogManager& manager, const RedoLogPlace& place, bool reset,
                                      LogThreadBody* body);
// Stops the running writer, sets the log up again and starts a new writer;
// false (logged) when the set-up failed, and no writer then runs.
[[nodiscard]] bool RestartRedoLog(CLogManager& manager, const RedoLogPlace& place, bool reset);

}  // namespace trelun::storage_service
