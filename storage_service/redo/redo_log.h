#pragma once
// The persistence service's redo log as one object: LogInit reads the
// groups' layout from the system file, makes the redo folder (0700), opens
// or creates the group files (resets them all when a database was
// restored), repairs the group a crash left open, stores the current group
// and next sequence number back into the system file, and makes the writer
// whose Run is the redo writer thread's body.
//
// Until an archiver exists, a system file that asks for archiving is
// refused with a clear message: sealed groups would wait for a copy that
// never comes and the writer would stop once every group is full.
#include <atomic>
#include <memory>

#include "formats/log_ring_view.h"
#include "formats/status_block_view.h"
#include "formats/system_file_image.h"
#include "formats/system_parameter_table.h"
#include "platform/named_event.h"
#include "storage_service/redo/redo_file_layer.h"
#include "storage_service/redo/redo_group_files.h"
#include "storage_service/redo/redo_log_writer.h"

namespace trelun::storage_service {

struct RedoLogInit {
  SystemFileImage header;
  formats::LogRingView ring;
  platform::NamedEvent* data_event = nullptr;
  platform::NamedEvent* room_event = nullptr;
  formats::StatusBlockView status;
  bool force_flush = true;
  bool reset = false;  // a restored database: every group starts afresh
  // The operator's word (trelun-config start --discard-redo): a group file
  // that is missing or cannot be read is made again, empty, and the
  // committed work it held is given up. Without it such a file stops the
  // start, unless the database has never logged anything.
  bool discard_damaged = false;
  RedoSaveGate* save_gate = nullptr;
};

class RedoLog {
 public:
  // kOk, or the failure (logged): a bad layout, archiving asked for, a
  // folder or file that cannot be made, a repair that failed.
  [[nodiscard]] int32_t LogInit(const RedoLogInit& init);
  // The writer thread's body (after a successful LogInit).
  void Run(const std::atomic<bool>& stop) { writer_->Run(stop); }
  CRedoLogWriter* writer() const { return writer_.get(); }

 private:
  PlatformRedoFiles files_;
  std::unique_ptr<RedoGroupFiles> groups_;
  std::unique_ptr<CRedoLogWriter> writer_;
};

}  // namespace trelun::storage_service
