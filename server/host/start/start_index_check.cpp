#include "server/host/start/start_index_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "platform/service/service_dispatcher.h"
#include "server/catalog/dictionary/catalog_lookups.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/schema_files.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/index/base_index_file.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"

namespace trelun {
namespace {

constexpr const char* kName = "CheckIndexes";

// The header of a memory index file whose disk image came with the
// blocks_ahead mark, nullptr for every other file.
uint8_t* HeaderSavedAhead(IndexInfo& index) {
  if (index.m_nFileType != kMemoryBTreeFileType && index.m_nFileType != kMemoryHashFileType) return nullptr;
  CBaseIndexFile* file = IndexFileOf(index);
  uint8_t* header = file != nullptr ? file->GetFileHeader() : nullptr;
  if (header == nullptr || LAYOUT_LOAD(header, MemoryFileHeader, blocks_ahead) == 0) return nullptr;
  return header;
}

// Reads the index whole; rebuilds it when that fails, and always when it
// lies in a cached index file (a tree that reads whole may still hold a
// block another index left there) or in a memory index file whose save
// was cut short (its nodes newer than its head and map: a tree that reads
// whole may hold keys of rows the saved data never had). A file that keeps nothing to check leaves
// the index as it is. `ahead` gathers the headers of the latter files.
int32_t CheckIndex(const StartIndexParts& parts, int64_t stamp, ObjectInfo& table, IndexInfo& index,
                   StartIndexCheck* report, std::vector<uint8_t*>& ahead) {
  CBaseIndexFile* file = IndexFileOf(index);
  if (file == nullptr) return kOk;
  IndexFileContext context;
  context.session = parts.session;
  context.stamp = stamp;
  uint32_t nodes = 0;
  uint32_t bad = 0;
  const int32_t damage = file->CheckIndexTree(context, &index, &nodes, &bad);
  if (damage == kOperationNotSupported) return kOk;
  ++report->checked;
  const bool cached = index.m_nFileType == kCachedIndexFileKind;
  uint8_t* saved_ahead = HeaderSavedAhead(index);
  if (damage == kOk && !cached && saved_ahead == nullptr) return kOk;
  const IndexNameLengths lengths = NameLengthsOf(table, index);
  uint64_t failed_row = 0;
  const int32_t code = RebuildIndexFromRows(parts, stamp, table, index, &failed_row);
  if (code == kOk && saved_ahead != nullptr && std::find(ahead.begin(), ahead.end(), saved_ahead) == ahead.end()) {
    ahead.push_back(saved_ahead);
  }
  if (code == kOk && damage == kOk) {
    ++report->rebuilt;
    if (saved_ahead != nullptr) {
      Trace(kName, kLogIndexTableLiesFileSaveCut,
            IndexKindText(index), lengths.index, index.m_sIndexName, lengths.table, table.m_sObjectName);
    }
    return kOk;
  }
  if (code != kOk) {
    Trace(kName, kLogIndexTableDamagedCouldNotRebuilt,
          IndexKindText(index), lengths.index, index.m_sIndexName, lengths.table, table.m_sObjectName, damage, bad, code,
          FailedRowText(failed_row).c_str());
    return code;
  }
  ++report->rebuilt;
  Trace(kName, kLogIndexTableDamaged,
        IndexKindText(index), lengths.index, index.m_sIndexName, lengths.table, table.m_sObjectName, damage, bad);
  return kOk;
}

// While a rebuild reads, the start's session sees every version as ended
// (no transaction of this run is open, and the start's passes take back or
// apply what the log says of the others): a delete mark reads as no row,
// not as the bytes it kept, whoever deleted it.
class EveryVersionVisible {
 public:
  explicit EveryVersionVisible(SessionTransaction* session) : session_(session) {
    if (session_ == nullptr) return;
    kept_ = session_->snapshot;
    session_->snapshot.low = std::numeric_limits<int64_t>::max();
    session_->snapshot.high = std::numeric_limits<int64_t>::max();
  }
  ~EveryVersionVisible() {
    if (session_ != nullptr) session_->snapshot = kept_;
  }
  EveryVersionVisible(const EveryVersionVisible&) = delete;
  EveryVersionVisible& operator=(const EveryVersionVisible&) = delete;

 private:
  SessionTransaction* session_;
  SessionSnapshot kept_;
};

}  // namespace

int32_t ForEachTableIndex(CDictionaryManage& dictionary,
                          const std::function<int32_t(ObjectInfo&, IndexInfo&)>& visit) {
  std::vector<int32_t> tables;
  try {
    tables = UserObjectIds(dictionary, [](const ObjectInfo& object) { return object.m_pView == nullptr; });
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  for (const int32_t id : tables) {
    ObjectInfo* table = dictionary.FindObjectByID(id);
    if (table == nullptr) continue;
    for (IndexInfo* index = table->m_pIndexList; index != nullptr; index = index->m_pNext) {
      platform::ReportServiceStartProgress();
      if (const int32_t code = visit(*table, *index); code != kOk) return code;
    }
  }
  return kOk;
}

const char* IndexKindText(const IndexInfo& index) {
  switch (index.m_nFileType) {
    case kCachedIndexFileKind: return LocalText("缓存", "cached");
    case kMemoryBTreeFileType: return LocalText("内存B树", "memory B-tree");
    case kMemoryHashFileType: return LocalText("内存哈希", "memory hash");
    default: return LocalText("未知类型的", "unknown kind of");
  }
}

IndexNameLengths NameLengthsOf(const ObjectInfo& table, const IndexInfo& index) {
  return {static_cast<int>(strnlen(table.m_sObjectName, sizeof table.m_sObjectName)),
          static_cast<int>(strnlen(index.m_sIndexName, sizeof index.m_sIndexName))};
}

std::string FailedRowText(uint64_t failed_row) {
  if (failed_row == 0) return {};
  char text[80];
  std::snprintf(text, sizeof text, LocalText("，行DataID：%llu", ", at the row with DataID %llu"),
                static_cast<unsigned long long>(failed_row));
  return text;
}

int32_t RebuildIndexFromRows(const StartIndexParts& parts, int64_t stamp, ObjectInfo& table, IndexInfo& index,
                             uint64_t* failed_row) {
  if (const int32_t code = parts.files->TruncateIndex(index.m_nFileNo, index.m_nIndexID, parts.session);
      code != kOk) {
    return code;
  }
  EveryVersionVisible visible(parts.session);
  CExecuteContext exec;
  exec.session = parts.session;
  exec.stamp = stamp;
  IndexBuildCall call;
  call.exec = &exec;
  call.stamp = stamp;
  call.newest = true;
  call.failed_row = failed_row;
  return parts.files->BuildIndex(table, index, call);
}

bool AnyIndexSavedAhead(const StartIndexParts& parts) {
  bool any = false;
  if (parts.dictionary == nullptr) return false;
  (void)ForEachTableIndex(*parts.dictionary, [&](ObjectInfo&, IndexInfo& index) {
    any = any || (index.m_pIndexFile != nullptr && HeaderSavedAhead(index) != nullptr);
    return kOk;
  });
  return any;
}

int32_t CheckIndexesAtStart(const StartIndexParts& parts, int64_t stamp, StartIndexCheck* report) {
  *report = StartIndexCheck{};
  if (parts.dictionary == nullptr || parts.files == nullptr) return kNullArgument;
  std::vector<uint8_t*> ahead;
  try {
    if (const int32_t code = ForEachTableIndex(*parts.dictionary, [&](ObjectInfo& table, IndexInfo& index) {
          return index.m_pIndexFile == nullptr ? kOk : CheckIndex(parts, stamp, table, index, report, ahead);
        });
        code != kOk) {
      return code;
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  // Every key of those files now comes from the rows: the image no longer
  // holds blocks ahead of it (its saves keep the mark on disk themselves).
  for (uint8_t* header : ahead) LAYOUT_STORE(header, MemoryFileHeader, blocks_ahead, uint8_t{0});
  Trace(kName, kLogAfterUncleanStopIndexesCheckedRebuilt, report->checked, report->rebuilt);
  return kOk;
}

}  // namespace trelun
