#include "storage_service/redo/redo_repair.h"

#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/redo_group_scan.h"
#include "formats/redo_log_header.h"
#include "platform/system_error.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kName = "SeekCurrentLog";

int Failed(int32_t index, const char* step, int error) {
  Trace(kName, kLogRepairingRedoLogGroup, index, step, error, platform::SystemErrorText(error).c_str());
  return error;
}

// Seals an open group at the end the scan finds; an open group without
// entries is left open (it is simply opened again).
int RepairOpenGroup(RedoFileLayer& files, RedoGroupFiles& groups, int32_t index) {
  formats::RedoLogHeader header{};
  if (int rc = files.ReadAt(index, 0, &header, sizeof header); rc != 0) return Failed(index, "read", rc);
  uint64_t size = 0;
  if (int rc = files.Size(index, &size); rc != 0) return Failed(index, "size", rc);
  const formats::RedoScanEnd scan = formats::ScanRedoGroup(
      [&](int64_t offset, void* buffer, size_t bytes) {
        return files.ReadAt(index, static_cast<uint64_t>(offset), buffer, bytes);
      },
      formats::RedoScanRules{static_cast<int64_t>(size), true, header.start_stamp});
  if (scan.read_error != 0) return Failed(index, "read", scan.read_error);
  if (scan.entries == 0) return 0;
  header.state = static_cast<uint8_t>(formats::RedoGroupState::kArchived);
  header.size = static_cast<int32_t>(scan.end);
  header.end_stamp = scan.end_stamp;
  if (int rc = files.WriteAt(index, 0, &header, sizeof header); rc != 0) return Failed(index, "write", rc);
  if (int rc = files.SyncData(index); rc != 0) return Failed(index, "fdatasync", rc);
  RedoGroupSlot& slot = groups.slot(index);
  slot.state = formats::RedoGroupState::kArchived;
  slot.sealed_size = header.size;
  slot.durable_size = header.size;
  slot.end_stamp = scan.end_stamp;
  Trace(kName, kLogRedoLogGroupFixedSealing,
        index, header.sequence, header.size, static_cast<long long>(header.start_stamp),
        static_cast<long long>(scan.end_stamp));
  return 0;
}

}  // namespace

int RepairGroups(RedoFileLayer& files, RedoGroupFiles& groups, int32_t* current, int32_t* next_sequence) {
  const int32_t count = groups.setup().group_count;
  int32_t newest = -1;
  for (int32_t index = 0; index < count; ++index) {
    const RedoGroupSlot& slot = groups.slot(index);
    if (slot.state == formats::RedoGroupState::kOpen) {
      if (int rc = RepairOpenGroup(files, groups, index); rc != 0) return rc;
    }
    if (slot.state != formats::RedoGroupState::kUnused &&
        (newest < 0 || slot.sequence > groups.slot(newest).sequence)) {
      newest = index;
    }
  }
  if (*current < 0 || *current >= count) *current = 0;
  if (newest < 0) return 0;
  const RedoGroupSlot& last = groups.slot(newest);
  // An open group that holds nothing is opened again; any other fill is
  // followed by the next group.
  *current = last.state == formats::RedoGroupState::kOpen ? newest : (newest + 1) % count;
  if (*next_sequence <= last.sequence) *next_sequence = last.sequence + 1;
  return 0;
}

}  // namespace trelun::storage_service
