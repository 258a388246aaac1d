#include "server/host/start/start_recovery.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/text_field.h"
#include "formats/redo_folder_marks.h"
#include "formats/log_ring.h"
#include "formats/shared_stamp.h"
#include "formats/system_file.h"
#include "formats/system_parameter_table.h"
#include "platform/folder_ops.h"
#include "platform/clock.h"
#include "server/catalog/schema/create_table.h"
#include "server/host/wiring/host_auto_increment_store.h"
#include "server/host/start/recovery_hold.h"
#include "server/host/start/recovery_large_blocks.h"
#include "server/host/start/redo_plan_execution.h"
#include "server/host/wiring/server_runtime.h"
#include "server/host/start/start_index_check.h"
#include "server/host/start/start_index_restore.h"
#include "server/host/start/start_key_refill.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

constexpr const char* kName = "RecoverByRedo";

int64_t HeaderStamp(const SystemFileImage& image, size_t offset) { return LoadSharedStamp(image.header() + offset); }

RedoPoints PointsOf(const SystemFileImage& image, const formats::LogRingView& ring) {
  RedoPoints points;
  // A save pass writes the system file, and with it the memory stamp,
  // before the memory files, and moves its own stamp only once every file
  // is on disk: a pass killed in the middle of a memory file leaves a
  // memory stamp that file does not reach (its blocks newer than its head
  // and map). The memory data is vouched for only up to the earlier one.
  points.memory = std::min(HeaderStamp(image, offsetof(SystemFileHeader, checkpoint_timestamp)),
                           HeaderStamp(image, offsetof(SystemFileHeader, persistence_timestamp)));
  points.cache_table = HeaderStamp(image, offsetof(SystemFileHeader, cache_table_timestamp));
  points.cache_index = HeaderStamp(image, offsetof(SystemFileHeader, cache_index_timestamp));
  if (ring.valid()) {
    points.redo = LoadSharedStamp(reinterpret_cast<const uint8_t*>(ring.base()) +
                                  offsetof(formats::LogRingHeader, redoHighestStamp));
  }
  return points;
}

constexpr int kPointWaitMs = 10000;
constexpr int kPointPollMs = 20;

bool PointsReach(const SystemFileImage& image, int64_t stamp) {
  return HeaderStamp(image, offsetof(SystemFileHeader, checkpoint_timestamp)) >= stamp &&
         HeaderStamp(image, offsetof(SystemFileHeader, cache_table_timestamp)) >= stamp &&
         HeaderStamp(image, offsetof(SystemFileHeader, cache_index_timestamp)) >= stamp;
}

std::string RedoFolder(const SystemFileImage& image) {
  const char* path = reinterpret_cast<const char*>(image.header() + offsetof(SystemFileHeader, database_path));
  return std::string(ReadTextField(path, sizeof(SystemFileHeader::database_path))) + "Redo/";
}

// Hands every block the passes changed to the persistence service and
// waits until it took them all: the session's change list, then every
// changed copy no flush entry names, then the whole pipeline. 0 or the
// flush's failure.
int32_t WriteRecoveredBlocks(ServerRuntime& runtime) {
  SessionInfo* session = runtime.main_session();
  if (session != nullptr && session->current_modified != nullptr) {
    runtime.modified_blocks().ReleaseModifiedFiles(*session->current_modified);
  }
  CBufferCacheManage* cache = runtime.buffer_cache();
  if (cache == nullptr) return kOk;
  (void)cache->QueueChangedBlocks(session != nullptr ? &session->transaction : nullptr);  // a count, for checks
  return cache->io().FlushAll();
}

// WriteRecoveredBlocks; a failure is logged and stops the start.
int32_t WriteRecoveredBlocksOrStop(ServerRuntime& runtime) {
  const int32_t code = WriteRecoveredBlocks(runtime);
  if (code == kOk) return kOk;
  Trace(kName, kLogBlocksRecoveryChangedCouldNotWritten, code);
  return kRedoRecoveryFailed;
}

StartIndexParts IndexPartsOf(ServerRuntime& runtime) {
  StartIndexParts indexes;
  indexes.dictionary = &runtime.dictionary();
  indexes.files = runtime.schema_services().files;
  indexes.index_files = &runtime.index_files();
  indexes.session = runtime.main_session() != nullptr ? &runtime.main_session()->transaction : nullptr;
  return indexes;
}

// The keys the load kept without a file are made again before anything
// reads them, whatever the log holds; their blocks are written at once.
int32_t RestoreIndexes(ServerRuntime& runtime, const SystemFileImage& image, const formats::LogRingView& ring) {
  int64_t stamp = PointsOf(image, ring).redo;
  if (stamp == 0) stamp = runtime.stamps().GetTimestamp(nullptr);
  int32_t restored = 0;
  if (RestoreUnboundIndexes(IndexPartsOf(runtime), stamp, &restored) != kOk) return kRedoRecoveryFailed;
  return restored == 0 ? kOk : WriteRecoveredBlocksOrStop(runtime);
}

int32_t WriteRecoveredBlocksOf(void* runtime) { return WriteRecoveredBlocks(*static_cast<ServerRuntime*>(runtime)); }

bool ChangedLargeBlocks(void* runtime) {
  CBufferCacheManage* cache = static_cast<ServerRuntime*>(runtime)->buffer_cache();
  SessionInfo* session = static_cast<ServerRuntime*>(runtime)->main_session();
  return cache != nullptr && cache->HasChangedPieces(session != nullptr ? &session->transaction : nullptr);
}

}  // namespace

int32_t RecoverAtStart(ServerRuntime& runtime, const TableKindServices& services) {
  CSystemManage* manage = runtime.manage();
  const SystemFileImage* image = manage != nullptr ? manage->system_file() : nullptr;
  if (image != nullptr) {
    if (const int32_t code = RestoreIndexes(runtime, *image, manage->redo_ring()); code != kOk) return code;
  }
  if (ServerRuntime::ReadParameter(kParamWriteRedo) != 1) return kOk;
  if (image == nullptr) return kNullArgument;
  RedoReadSetup setup;
  if (const int32_t code = ReadRedoReadSetup(*image, &setup); code != kOk) {
    Trace(kName, 0, kRecoveryReadFailed,
          LocalText("重做日志的设置无效(%d)，服务器不启动！", "The redo log's settings are not valid (%d); the server does not start!"),
          code);
    return kRedoRecoveryFailed;
  }
  RedoFolderSource source(RedoFolder(*image), [manage] { (void)manage->WaitRedoFlushed(); });
  RedoPlanParts parts;
  parts.handlers = &manage->storage_handlers();
  parts.system_file = image;
  parts.services = &services;
  parts.session = runtime.main_session() != nullptr ? &runtime.main_session()->transaction : nullptr;
  parts.dictionary = &runtime.dictionary();
  parts.rows = RowWriteParts(runtime);
  // A table TRUNCATE emptied is emptied again as TRUNCATE empties it.
  HostAutoIncrementStore auto_increment(runtime.stamp_source());
  SchemaServices schema = runtime.schema_services();
  schema.auto_increment = &auto_increment;
  parts.schema = &schema;
  std::vector<uint8_t> statement_buffer;
  parts.statement_buffer = &statement_buffer;
  KeysWithoutSteps keys_without_steps;
  parts.keys_without_steps = &keys_without_steps;
  HostRedoPlanRunner host_runner(parts);
  LargeBlockWriteRunner large_blocks(host_runner, ChangedLargeBlocks, WriteRecoveredBlocksOf, &runtime);
  RecoveryHoldRunner runner(large_blocks, WriteRecoveredBlocksOf, &runtime);
  RedoRecoveryReport report;
  const RedoPoints points = PointsOf(*image, manage->redo_ring());
  const std::string discarded_mark = RedoFolder(*image) + formats::kRedoDiscardedMark;
  const bool log_discarded = platform::PathExists(discarded_mark);
  if (PointsLag(points) || log_discarded || AnyIndexSavedAhead(IndexPartsOf(runtime))) {
    // The stop was not clean: an index file may have kept part of a split,
    // a memory index's saved image nodes of different moments. A memory
    // index file whose save was cut short says so itself: the log may hold
    // nothing after the save's stamp, yet its nodes on disk are newer than
    // its head and map.
    StartIndexCheck checked;
    if (CheckIndexesAtStart(IndexPartsOf(runtime), points.redo, &checked) != kOk) return kRedoRecoveryFailed;
    if (log_discarded) (void)platform::RemoveFile(discarded_mark);
  }
  // Published for a starter to follow: a long recovery is waited for while it advances.
  const formats::StatusBlockView status = manage->status_block();
  const auto server_pid = static_cast<uint32_t>(getpid());
  const RedoRecoveryProgress progress = [status, server_pid](formats::RecoveryPhase phase, uint64_t done,
                                                             uint64_t total) {
    if (status.valid()) status.PublishRecoveryProgress({server_pid, phase, done, total});
  };
  const int32_t recovered = RecoverByRedo(points, setup, source, runner, &report, progress);
  progress(formats::RecoveryPhase::kNone, 0, 0);
  if (const int32_t code = recovered; code != kOk) return code;
  if (!report.ran) return kOk;
  // A key made after statements the passes ran has no steps in them.
  if (RefillKeysWithoutSteps(IndexPartsOf(runtime), points.redo, keys_without_steps) != kOk) {
    return kRedoRecoveryFailed;
  }
  // The passes changed blocks with the stamps of the run before; nothing
  // in the flush pipeline orders them before a later stamp. So they are
  // all written before any point may move: a flush that does not complete
  // stops the start, and the next one reads the log again.
  if (const int32_t code = WriteRecoveredBlocksOrStop(runtime); code != kOk) return code;
  // The data now agrees with the log up to its newest stamp: the points
  // move there, and reach the disk with the save.
  if (manage->timestamps() != nullptr) manage->timestamps()->UpdateStorageTimestamp(points.redo, parts.session);
  // The cached files' points move with the flush rings: the recovered
  // stamp is queued behind the written blocks.
  if (CBufferCacheManage* cache = runtime.buffer_cache(); cache != nullptr) cache->io().ResetFlushTimestamp(points.redo);
  // The cached tables' points follow their blocks' flush: the header is
  // saved once they are there (bounded; a point still behind only means
  // the next start reads the log again, which changes nothing).
  (void)manage->SaveForStatement();
  for (int waited = 0; waited < kPointWaitMs && !PointsReach(*image, points.redo); waited += kPointPollMs) {
    platform::SleepMs(kPointPollMs);
  }
  if (const int32_t code = manage->SaveForStatement(); code != kOk) {
    // What was recovered stays in memory and is saved by the next pass;
    // until then a crash recovers it from the log again.
    Trace(kName, kLogSaveAfterRecoveryFailed, code);
  }
  return kOk;
}

}  // namespace trelun
