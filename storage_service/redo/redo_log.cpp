#include "storage_service/redo/redo_log.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/log_ring.h"
#include "formats/shared_stamp.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "storage_service/redo/redo_group_setup.h"
#include "storage_service/redo/redo_repair.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kName = "LogInit";

bool ArchivingAsked(const SystemFileImage& header) {
  int32_t type = 0;
  if (ReadSystemParameter(header, kParamArchiveType, &type) != kOk || type == 0) return false;
  const auto* fields = reinterpret_cast<const SystemFileHeader*>(header.header());
  return !ReadTextField(fields->archive_path).empty();
}

}  // namespace

int32_t RedoLog::LogInit(const RedoLogInit& init) {
  if (!init.header.valid() || !init.ring.valid() || init.data_event == nullptr || init.room_event == nullptr) {
    return kNullArgument;
  }
  const int64_t stamp = LAYOUT_LOAD(init.header.header(), SystemFileHeader, last_change);
  RedoGroupSetup setup;
  if (int32_t rc = ReadRedoGroupSetup(init.header, stamp, &setup); rc != kOk) {
    Trace(kName, kLogRedoLogGroupParametersNotUsable, kSmallestRedoGroupSize);
    return rc;
  }
  if (ArchivingAsked(init.header)) {
    Trace(kName, kLogSystemFileAsksRedoLogArchiving);
    return kBadArgument;
  }
  if (!platform::MakeFolders(setup.folder, 0700)) {
    const int error = errno;
    Trace(kName, kLogFailedCreateRedoLogFolder, setup.folder.c_str(), error);
    return kBadArgument;
  }
  groups_ = std::make_unique<RedoGroupFiles>(files_, setup);
  const uint64_t now = platform::FileTimeNow();
  if (int32_t rc = init.reset ? groups_->ResetAll(now) : groups_->OpenAll(now); rc != kOk) return rc;
  int32_t current = LAYOUT_LOAD(init.header.header(), SystemFileHeader, redo_group);
  int32_t next_sequence = LAYOUT_LOAD(init.header.header(), SystemFileHeader, next_archive_log);
  if (init.reset) current = 0;
  if (int rc = RepairGroups(files_, *groups_, &current, &next_sequence); rc != 0) return rc;
  // The server's recovery compares the saved points with the newest stamp
  // of the log; after a restart the ring starts from the groups' own.
  int64_t newest = 0;
  for (int32_t index = 0; index < setup.group_count; ++index) {
    newest = std::max(newest, groups_->slot(index).end_stamp);
  }
  RaiseSharedStamp(reinterpret_cast<uint8_t*>(init.ring.base() + offsetof(formats::LogRingHeader, redoHighestStamp)),
                   newest);
  LAYOUT_STORE(init.header.header(), SystemFileHeader, redo_group, static_cast<uint8_t>(current));
  LAYOUT_STORE(init.header.header(), SystemFileHeader, next_archive_log, next_sequence);
  RedoLogWriterParts parts;
  parts.ring = init.ring;
  parts.data_event = init.data_event;
  parts.room_event = init.room_event;
  parts.status = init.status;
  parts.header = init.header;
  parts.groups = groups_.get();
  parts.force_flush = init.force_flush;
  parts.save_gate = init.save_gate;
  writer_ = std::make_unique<CRedoLogWriter>(parts);
  return kOk;
}

}  // namespace trelun::storage_service
