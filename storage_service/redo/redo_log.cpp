/*
 * Brings the redo log from the system file's description to a writer that is ready to run. The
 * steps depend on their order: the layout gives the folder, the folder holds the groups, the
 * repair needs the opened groups, and the writer starts from the header fields the repair settled.
 * A step that fails returns before a new writer is made. The group files object belongs to
 * RedoLog, and the writer works on it through a plain pointer.
 */
#include "storage_service/redo/redo_log.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <fstream>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/redo_folder_marks.h"
#include "formats/layout_field.h"
#include "formats/log_ring.h"
#include "formats/shared_stamp.h"
#include "formats/system_file.h"
#include "formats/system_file_header_fields.h"
#include "platform/clock.h"
#include "platform/folder_ops.h"
#include "platform/paths.h"
#include "storage_service/redo/redo_group_setup.h"
#include "storage_service/redo/redo_repair.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kName = "LogInit";

// Archiving counts as asked for when the type is not zero and a path is given too. A type that
// cannot be read counts as no archiving, so LogInit goes on.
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
  int32_t current = LAYOUT_LOAD(init.header.header(), SystemFileHeader, redo_group);
  int32_t next_sequence = LAYOUT_LOAD(init.header.header(), SystemFileHeader, next_archive_log);
  // A database that never logged anything has neither group files nor the
  // mark the first set-up leaves beside them, and nothing can be lost by
  // making them. Group files gone while the mark stays are refused.
  const std::string made_mark = setup.folder + formats::kRedoMadeMark;
  const bool never_logged = !platform::PathExists(made_mark) && !groups_->AnyFileThere();
  if (init.discard_damaged && !init.reset) {
    Trace(kName, 1, 30001016, "%s",
          LocalText("按操作员要求舍弃无法读取的重做日志文件：其中尚未写入数据文件的已提交修改将丢失",
                    "As the operator asked (--discard-redo), every redo log file that is missing or cannot be "
                    "read is made again, empty: the committed changes it held that were not yet in the data "
                    "files are lost"));
  }
  const RedoDamageRule rule =
      init.discard_damaged || never_logged ? RedoDamageRule::kRecreate : RedoDamageRule::kRefuse;
  // A reset wins over discard_damaged: the damage rule goes to OpenAll alone, and the discard mark
  // below is left out as well.
  if (int32_t rc = init.reset ? groups_->ResetAll(now) : groups_->OpenAll(now, rule); rc != kOk) return rc;
  if (!platform::PathExists(made_mark)) std::ofstream(made_mark) << "The redo log of this database was made.\n";
  if (init.discard_damaged && !init.reset) {
    std::ofstream(setup.folder + formats::kRedoDiscardedMark)
        << "Damaged redo log files were made again empty; the next server start checks every index.\n";
  }
  // After a reset the fill starts at group 0, whatever index the system file held. The sequence
  // number is not set back here.
  if (init.reset) current = 0;
  if (int rc = RepairGroups(files_, *groups_, &current, &next_sequence); rc != 0) return rc;
  // The server's recovery compares the saved points with the newest stamp
  // of the log; after a restart the ring starts from the groups' own.
  int64_t newest = 0;
  // This runs after the repair, so the end stamps it compares are those the repair left in the
  // slots.
  for (int32_t index = 0; index < setup.group_count; ++index) {
    newest = std::max(newest, groups_->slot(index).end_stamp);
  }
  RaiseSharedStamp(reinterpret_cast<uint8_t*>(init.ring.base() + offsetof(formats::LogRingHeader, redoHighestStamp)),
                   newest);
  // Both fields must be stored before the writer is made: its constructor loads redo_group as the
  // first index to claim, and its first OpenNextGroup takes next_archive_log as the sequence
  // number. One byte is enough for the index, as the group count is at most 64.
  LAYOUT_STORE(init.header.header(), SystemFileHeader, redo_group, static_cast<uint8_t>(current));
  LAYOUT_STORE(init.header.header(), SystemFileHeader, next_archive_log, next_sequence);
  RedoLogWriterParts parts;
  parts.ring = init.ring;
  parts.data_event = init.data_event;
  parts.room_event = init.room_event;
  parts.status = init.status;
  parts.header = init.header;
  // The writer does not own the groups. groups_ is declared before writer_ in RedoLog, so the
  // writer is destroyed first.
  parts.groups = groups_.get();
  parts.force_flush = init.force_flush;
  parts.save_gate = init.save_gate;
  writer_ = std::make_unique<CRedoLogWriter>(parts);
  return kOk;
}

}  // namespace trelun::storage_service
