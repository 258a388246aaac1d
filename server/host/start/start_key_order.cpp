/*
 * Makes again the keys of every index whose file carries an older key order than kKeyOrderVersion,
 * then marks those files with the present one. The walk rebuilds index by index and gathers each
 * such file once; the marks are set in a separate loop that runs only when the whole walk
 * succeeded. A failure therefore leaves every gathered file with its old mark.
 */
#include "server/host/start/start_key_order.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/collation/collation.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/storage/index/base_index_file.h"

namespace trelun {
namespace {

constexpr const char* kName = "RebuildKeysOfOlderOrder";

int32_t Rebuild(const StartIndexParts& parts, int64_t stamp, ObjectInfo& table, IndexInfo& index) {
  const IndexNameLengths lengths = NameLengthsOf(table, index);
  uint64_t failed_row = 0;
  const int32_t code = RebuildIndexFromRows(parts, stamp, table, index, &failed_row);
  if (code != kOk) {
    Trace(kName, kLogIndexTableKeysOlderTextOrderCouldNot, lengths.index, index.m_sIndexName, lengths.table,
          table.m_sObjectName, code, FailedRowText(failed_row).c_str());
    return code;
  }
  Trace(kName, kLogIndexTableKeysOlderTextOrder, IndexKindText(index), lengths.index, index.m_sIndexName,
        lengths.table, table.m_sObjectName);
  return kOk;
}

}  // namespace

int32_t RebuildKeysOfOlderOrder(const StartIndexParts& parts, int64_t stamp, int32_t* rebuilt) {
  *rebuilt = 0;
  if (parts.dictionary == nullptr || parts.files == nullptr) return kNullArgument;
  // The files are marked once all their indexes are made again: a file
  // holds the indexes of many tables.
  std::vector<CBaseIndexFile*> older;
  try {
    if (const int32_t code = ForEachTableIndex(*parts.dictionary, [&](ObjectInfo& table, IndexInfo& index) {
          // The pointer is tested first, so IndexFileOf is asked only about a bound index; an
          // unbound one is passed over.
          CBaseIndexFile* file = index.m_pIndexFile != nullptr ? IndexFileOf(index) : nullptr;
          if (file == nullptr || file->GetKeyOrder() >= kKeyOrderVersion) return kOk;
          // Marking the file here would lose indexes: with keys of tables 5 and 9 in one file, the
          // mark set at table 5 would make the test above skip table 9's key.
          if (std::find(older.begin(), older.end(), file) == older.end()) older.push_back(file);
          if (const int32_t failed = Rebuild(parts, stamp, table, index); failed != kOk) return failed;
          // Counts indexes, not files: three indexes in one old file add 3 here and one entry to
          // `older`.
          ++*rebuilt;
          return kOk;
        });
        code != kOk) {
      return code;
    }
  } catch (const std::bad_alloc&) {
    // Covers the growth of `older`; no mark has been set yet at this point.
    return kOutOfMemory;
  }
  IndexFileContext context;
  context.session = parts.session;
  context.stamp = stamp;
  for (CBaseIndexFile* file : older) file->SetKeyOrder(context, kKeyOrderVersion);
  return kOk;
}

}  // namespace trelun
