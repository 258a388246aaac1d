// The fill of a new key from its table's rows: a full scan of the table's
// data file (a cached table file or a memory data file) hands out every
// row, the row's key is built as a row insert builds it, and the key goes
// into the key's index file (cached, memory B-tree or memory hash) under
// the statement's session, whose list of changed blocks takes the file's
// blocks. The blocks read so far of the table's are reported to the
// server's progress record and a native client, from 0 to all of them.
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "core/common/result_codes.h"
#include "core/maps/map_data_modify.h"
#include "formats/memory_file_image.h"
#include "platform/clock.h"
#include "platform/folder_ops.h"
#include "platform/service/service_dispatcher.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/buffer_cache_seam.h"
#include "server/host/cached_table_opener.h"
#include "server/host/host_schema_files.h"
#include "server/host/index_build_progress.h"
#include "server/host/rollback_zone_seam.h"
#include "server/host/table_row_access.h"
#include "server/sql/exec/cached_table_rows.h"
#include "server/sql/exec/memory_table_rows.h"
#include "server/storage/btree/duplicate_key_text.h"
#include "server/storage/cache/table_manage.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/virtual_memory_file.h"
#include "server/storage/tablekinds/index_key_writer.h"
#include "server/storage/tablekinds/record_columns.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/client_probe.h"
#include "server/system/sessions/server_progress.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_manage.h"

namespace trelun {
namespace {

// A primary key's columns are NOT NULL: a row with a NULL in any of them
// stops the build (the last part is the row's DataID, never NULL).
bool AnyNull(const IndexSearchState& state) {
  for (int32_t i = 0; i < state.part_count; ++i) {
    if (state.parts[i].low.type == ValueType::Null) return true;
  }
  return false;
}

// Where a build reports how many of the table's blocks it has read: the
// server's record of the long operation, and a native client.
class BuildProgress final : public IBuildProgressSink {
 public:
  BuildProgress(ServerProgress* progress, SessionInfo* session, const IndexInfo& index)
      : progress_(progress), session_(session) {
    FormatBuildProgressText(index.m_sIndexName, text_, sizeof text_);
  }

  // kOk, or kSocketInterrupt when the client is gone.
  int32_t Report(uint32_t total, uint32_t done) override {
    if (progress_ == nullptr) return kOk;
    const uint64_t now = platform::MonotonicMs();
    // A client that takes no reports is not told, but the record is kept.
    progress_->Start(text_, total, done, now);
    if (session_ == nullptr) return kOk;
    // A MySQL client is sent nothing: it is only looked at for a hang-up,
    // so that a build nobody waits for stops and leaves no key.
    if (session_->kind == kSessionMySql) return CheckConnection(*session_, now);
    return SendClientProgress(*session_, *progress_, text_, total, done, now, 0);
  }
  void Finish() override {
    if (progress_ != nullptr) progress_->End();
  }
  // Whether the client still waits, without a report: kOk or
  // kSocketInterrupt. (A native client is only probed by its reports.)
  int32_t CheckClient() {
    if (session_ == nullptr || session_->kind != kSessionMySql) return kOk;
    return CheckConnection(*session_, platform::MonotonicMs());
  }

 private:
  ServerProgress* progress_;
  SessionInfo* session_;
  char text_[256] = {};
};

// For the crash tests of the service: TRELUN_CRASH_TEST_BUILD_KEYS, when
// set, is a count of keys after which a build kills its process, as a
// kill -9 in the middle of the build would.
constexpr const char* kCrashTestBuildVariable = "TRELUN_CRASH_TEST_BUILD_KEYS";

uint64_t CrashTestKeyCount() {
  const char* text = std::getenv(kCrashTestBuildVariable);
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
}

// For the tests of what other sessions do during a long build:
// TRELUN_TEST_BUILD_PAUSE_KEYS, a count of keys, and
// TRELUN_TEST_BUILD_PAUSE_FILE, a path. A build that reaches the count
// creates the file and waits while it is there; the test looks for the
// file and deletes it to let the build go on.
constexpr const char* kPauseKeysVariable = "TRELUN_TEST_BUILD_PAUSE_KEYS";
constexpr const char* kPauseFileVariable = "TRELUN_TEST_BUILD_PAUSE_FILE";
constexpr uint32_t kPausePollMs = 10;

uint64_t PauseKeyCount() {
  const char* text = std::getenv(kPauseKeysVariable);
  return text != nullptr && std::getenv(kPauseFileVariable) != nullptr ? std::strtoull(text, nullptr, 10) : 0;
}

// The rows a build reads, whichever data file holds the table: every
// row's DataID once, how many of the table's blocks the scan has finished,
// and the reader of a row's record.
class BuildRows {
 public:
  virtual ~BuildRows() = default;
  // kOk with the table's block count, or the file's code.
  [[nodiscard]] virtual int32_t Begin(uint32_t* blocks) = 0;
  // The next row's DataID (0 at the end) and the blocks finished so far.
  [[nodiscard]] virtual int32_t Next(DataID* id, uint32_t* done) = 0;
  virtual INewestRecordSource& Records() = 0;
  // The scan's last hold on the table's blocks goes.
  virtual void End() {}
};

// A cached table file's scan: the blocks listed at its start, each pinned
// while its rows are read.
class CachedBuildRows final : public BuildRows {
 public:
  CachedBuildRows(CCacheTableFile& file, CBufferCacheManage* cache, CTableManage& table, const BlockContext& context)
      : file_(file), table_(table), context_(context), guard_(cache), records_(file, context) {}
  int32_t Begin(uint32_t* blocks) override {
    const int32_t rc = file_.BeginScan(context_, table_, scan_);
    *blocks = static_cast<uint32_t>(scan_.blocks.size());
    return rc;
  }
  int32_t Next(DataID* id, uint32_t* done) override {
    const int32_t rc = file_.NextScanDataID(context_, guard_, scan_, id);
    *done = static_cast<uint32_t>(scan_.next_block);
    return rc;
  }
  INewestRecordSource& Records() override { return records_; }
  void End() override { (void)guard_.Release(guard_.session); }

 private:
  CCacheTableFile& file_;
  CTableManage& table_;
  BlockContext context_;
  CacheBlockGuard guard_;
  TableScan scan_;
  CachedTableRecords records_;
};

// A memory table's scan along its block list; the blocks it has left
// behind are the ones finished.
class MemoryBuildRows final : public BuildRows {
 public:
  MemoryBuildRows(const TableRowAccess& access, const BlockContext& context, const ObjectInfo& table, int64_t stamp)
      : file_(*access.memory), kind_(access.object_kind), table_id_(table.m_nObjectID), stamp_(stamp),
        context_(context), records_(*access.rows, context) {}
  int32_t Begin(uint32_t* blocks) override {
    int32_t count = 0;
    int32_t empty = 0;
    int64_t bytes = 0;
    const int32_t rc = file_.GetObjectBlockCounts(StorageCallContext{stamp_, nullptr, nullptr}, table_id_, kind_,
                                                  &count, &empty, &bytes);
    *blocks = rc == kOk && count > 0 ? static_cast<uint32_t>(count) : 0;
    return rc;
  }
  int32_t Next(DataID* id, uint32_t* done) override {
    const BlockListNode* before = cursor_.node;
    const int32_t rc = file_.NextScanDataID(context_, cursor_, id);
    if (cursor_.node != before && before != nullptr) ++finished_;
    *done = finished_;
    return rc;
  }
  INewestRecordSource& Records() override { return records_; }

 private:
  CMemoryFile& file_;
  uint8_t kind_;
  int32_t table_id_;
  int64_t stamp_;
  BlockContext context_;
  ScanCursor cursor_;
  uint32_t finished_ = 0;
  TableRowRecords records_;
};

// One build: the table's rows, the key's file.
class IndexBuild {
 public:
  IndexBuild(BuildRows& rows, CBaseIndexFile& keys, const IndexFileContext& key_context)
      : rows_(rows), keys_(keys), key_context_(key_context) {}

  int32_t Run(const ObjectInfo& table, IndexInfo& index, const IndexBuildCall& call, BuildProgress& progress) {
    uint32_t total = 0;
    if (int32_t rc = rows_.Begin(&total); rc != kOk) return rc;
    BuildProgressSteps steps(progress, total);
    const int32_t rc = ReadRows(ColumnsOfObject(table), index, call, progress, steps);
    // A build that stops part way is no longer running either.
    if (rc != kOk && steps.reporting()) progress.Finish();
    return rc;
  }

 private:
  int32_t ReadRows(const ObjectColumns& columns, IndexInfo& index, const IndexBuildCall& call,
                   BuildProgress& progress, BuildProgressSteps& steps) {
    uint32_t finished = 0;
    uint64_t added = 0;
    // The hook stops a statement's build; the start's rebuild after the
    // kill (it reads each row's newest version) runs whole.
    const uint64_t crash_after = call.newest ? 0 : crash_after_;
    if (int32_t rc = steps.Begin(); rc != kOk) return rc;
    for (;;) {
      DataID id = 0;
      uint32_t done = 0;
      if (int32_t rc = rows_.Next(&id, &done); rc != kOk) return rc;
      if (id == 0) break;
      if (int32_t rc = steps.Reached(done); rc != kOk) return rc;
      if (done != finished) {
        finished = done;
        platform::ReportServiceStartProgress();  // a rebuild at the start keeps the starter waiting
      }
      if (int32_t rc = AddKey(columns, index, call, id); rc != kOk) {
        if (call.failed_row != nullptr) *call.failed_row = id;
        return rc;
      }
      if (++added == crash_after && crash_after != 0) (void)std::raise(SIGKILL);
      if (added == pause_after_ && !call.newest) {
        if (int32_t rc = Pause(progress, steps, done); rc != kOk) return rc;
      }
    }
    rows_.End();
    return steps.End();
  }

  int32_t AddKey(const ObjectColumns& columns, IndexInfo& index, const IndexBuildCall& call, DataID id) {
    RecordFetch fetch;
    fetch.asked = id;
    INewestRecordSource& records = rows_.Records();
    if (call.newest) records.ReadNewestNext(id);
    if (int32_t rc = records.ReadRecord(fetch); rc != kOk) {
      // After a kill a row's block can name, as the place the row moved
      // to, a block whose allocation never reached the file's Map: the
      // stored rows hold no version of it the key could name, and the
      // recovery after the rebuild takes the move back or applies it again
      // (it lies past the saved point, as the allocation does).
      return call.newest && rc == kDataIdToPointerFailed ? kOk : rc;
    }
    if (fetch.image == nullptr) return kOk;
    const RecordView record{fetch.image, static_cast<uint32_t>(fetch.length)};
    // A key on a JSON path with [ANY] gives the row one key per element.
    CTrelunBufferPool pool;
    if (int32_t rc = CheckCharKeyLengths(columns, index, record, pool); rc != kOk) return rc;
    RecordIndexKeys keys(columns, index, record, pool);
    if (int32_t rc = keys.Open(); rc != kOk) return rc;
    for (int32_t k = 0; k < keys.Count(); ++k) {
      IndexSearchState state;
      bool kept = false;
      if (int32_t rc = keys.Build(k, state, &kept); rc != kOk) return rc;
      if (!kept) continue;
      if (call.primary && AnyNull(state)) return kNullPrimaryKey;
      state.index = &index;
      state.index_id = static_cast<uint32_t>(index.m_nIndexID);
      state.key_kind = index.m_nIndexType;
      state.unique = call.unique ? 1 : 0;
      state.data_id = fetch.found != 0 ? fetch.found : fetch.asked;
      const int32_t rc = keys_.InsertIndex(key_context_, state);
      if (rc == kDuplicateEntry) NameDuplicate(index, state, call);
      if (rc != kOk) return rc;
    }
    return kOk;
  }

  // The test's pause; a client gone meanwhile ends the build as in a
  // progress report.
  static int32_t Pause(BuildProgress& progress, BuildProgressSteps& steps, uint32_t done) {
    const char* path = std::getenv(kPauseFileVariable);
    if (FILE* file = std::fopen(path, "w")) std::fclose(file);
    while (platform::PathExists(path)) {
      const int32_t rc = steps.reporting() ? progress.Report(steps.total(), done) : progress.CheckClient();
      if (rc != kOk) return rc;
      platform::SleepMs(kPausePollMs);
    }
    return kOk;
  }

  // "'<values>' for key '<name>'", the text of the statement's refusal.
  static void NameDuplicate(const IndexInfo& index, const IndexSearchState& state, const IndexBuildCall& call) {
    CExecuteContext* exec = call.exec;
    if (exec == nullptr || exec->message_text == nullptr || exec->message_size == 0) return;
    ValueCell values[kIndexSearchKeyParts];
    for (int32_t i = 0; i < state.part_count; ++i) values[i] = state.parts[i].low;
    WriteDuplicateKeyText(values, state.part_count, true, index.m_sIndexName, sizeof index.m_sIndexName,
                          exec->message_text, exec->message_size);
  }

  BuildRows& rows_;
  CBaseIndexFile& keys_;
  IndexFileContext key_context_;
  uint64_t crash_after_ = CrashTestKeyCount();
  uint64_t pause_after_ = PauseKeyCount();
};

}  // namespace

int32_t HostSchemaFiles::BuildIndex(ObjectInfo& table, IndexInfo& index, const IndexBuildCall& call) {
  if (manage_ == nullptr || call.exec == nullptr) return kNullArgument;
  auto* data_file = static_cast<IVirtualMemoryFile*>(table.m_pDataFile);
  if (data_file == nullptr) return kMemoryFileTypeNotSupported;
  const uint8_t file_type = data_file->GetFileType();
  if (file_type != kCachedTableFileKind && file_type != kMemoryDataFileType) return kMemoryFileTypeNotSupported;
  TableRowAccess access;
  CBaseIndexFile* keys = IndexFileOf(index);
  auto* cache = dynamic_cast<HostBufferCache*>(manage_->cache_manager());
  auto* zone = dynamic_cast<HostRollbackZone*>(manage_->rollback_zone());
  if (!TableRowsOf(table, &access) || keys == nullptr) return kNullArgument;
  if (access.cached != nullptr && cache == nullptr) return kNullArgument;
  CachedBlockParts parts;
  parts.context = call.exec;
  parts.zone = zone != nullptr ? &zone->zone() : nullptr;
  parts.stamps = manage_->timestamps();
  const BlockContext context = TableBlockContext(parts, access);
  IndexFileContext key_context;
  key_context.session = call.exec->session;
  key_context.stamp = call.stamp;
  SessionInfo* session = call.exec->session != nullptr ? SessionOf(call.exec->session) : nullptr;
  key_context.modified = session != nullptr ? session->current_modified : nullptr;
  BuildProgress progress(progress_, session, index);
  int32_t rc = kOk;
  if (access.cached != nullptr) {
    CachedBuildRows rows(*access.cached, &cache->cache(), *static_cast<CTableManage*>(access.manager), context);
    IndexBuild build(rows, *keys, key_context);
    rc = build.Run(table, index, call, progress);
  } else {
    MemoryBuildRows rows(access, context, table, call.stamp);
    IndexBuild build(rows, *keys, key_context);
    rc = build.Run(table, index, call, progress);
  }
  // The key's blocks are handed to their file now, so that the statement's
  // save writes them before the system file that names the key.
  if (rc == kOk && key_context.modified != nullptr && key_context.modified->Count() != 0 && tables_ != nullptr) {
    tables_->ReleaseModifiedFiles(*key_context.modified);
  }
  return rc;
}

}  // namespace trelun
