#pragma once
// The indexes' check at a start after an unclean stop, before the redo
// passes touch them. The blocks of a cached index file reach the disk as
// the transactions that changed them end, in no order between them, so a
// kill of the persistence service can leave a written block linking to one
// never written (a split's new sibling); a memory index file is saved node
// by node while sessions change it, so its saved image can mix nodes of
// different moments. Either way the passes could not read the tree. Every
// index of a user table whose file keeps something to check is read whole
// (each file kind walks its own structure: CBaseIndexFile::CheckIndexTree);
// one that fails is emptied and filled again from its table's rows as they
// are stored (each row's newest version, whoever wrote it; a row whose
// block says it moved to a block the file's Map does not know yet gives no
// key: its move lies past the saved point, and the passes take it back or
// apply it again). A cached index is filled again even when it reads
// whole: a block one index freed and another took reaches the disk with
// the new owner's keys only when that block is written, while the file's
// Map and directory, written on their own path, may already name it the
// new owner's. Such a tree is sound in
// form but holds the old owner's keys (a committed INSERT applied again
// then meets a key of another table and stops the start with 1064), and
// no walk tells those keys from its own. Its keys are
// then exactly the rows' when the passes start, and the passes take back
// and apply the logged index steps on it as on an index saved at another
// point than its table: a key to take back that is not there, or to put
// back that is there already, is done. No uniqueness is checked while it is
// filled: the stored rows may hold a key twice until the passes take one
// back, and no stored row may be left out of the index.
#include <cstdint>
#include <functional>
#include <string>

#include "core/messages/log_entries.h"

namespace trelun {

class CDictionaryManage;
class IndexFileTable;
class SchemaFileTable;
struct IndexInfo;
struct ObjectInfo;
struct SessionTransaction;

struct StartIndexParts {
  CDictionaryManage* dictionary = nullptr;
  SchemaFileTable* files = nullptr;       // makes, empties and fills an index
  IndexFileTable* index_files = nullptr;  // binds a made index to its file
  SessionTransaction* session = nullptr;  // reads the blocks, takes the key blocks' changes
};

struct StartIndexCheck {
  int32_t checked = 0;  // indexes read whole
  int32_t rebuilt = 0;  // the damaged ones and every cached one
};

// Log lines.
inline constexpr int32_t kIndexRebuilt = kLogIndexTableDamaged.code;
inline constexpr int32_t kIndexRebuildFailed = kLogIndexTableDamagedCouldNotRebuilt.code;
inline constexpr int32_t kIndexesChecked = kLogAfterUncleanStopIndexesCheckedRebuilt.code;

// Runs `visit` on every index of every user table (views have none), table
// by table in id order, with the start's progress reported before each;
// the first failure ends the walk and is the answer, kOutOfMemory when the
// tables cannot be listed.
[[nodiscard]] int32_t ForEachTableIndex(CDictionaryManage& dictionary,
                                        const std::function<int32_t(ObjectInfo&, IndexInfo&)>& visit);

// The kind of index the log lines name.
const char* IndexKindText(const IndexInfo& index);

// The lengths of a table's and an index's names as the log lines print
// them (a name may fill its field without a NUL).
struct IndexNameLengths {
  int table = 0;
  int index = 0;
};
IndexNameLengths NameLengthsOf(const ObjectInfo& table, const IndexInfo& index);

// Empties `index` and fills it again from the rows of `table` as they are
// stored (each row's newest version; a delete mark is no row, whoever
// deleted it), uniqueness unchecked; `stamp` marks the blocks. 0 or the
// files' failure; a failure at a row sets *failed_row to its DataID.
[[nodiscard]] int32_t RebuildIndexFromRows(const StartIndexParts& parts, int64_t stamp, ObjectInfo& table,
                                           IndexInfo& index, uint64_t* failed_row = nullptr);

// ", at the row with DataID N" after a rebuild that failed at that row,
// else empty: the tail of a refusal's code.
std::string FailedRowText(uint64_t failed_row);

// 0 once every index reads whole (each damaged one rebuilt, logged with
// its kind, table and index), or the failure of a rebuild (logged): the
// start cannot go on with that index. An index whose file cannot empty or
// fill it fails so too. Runs before any session or upkeep uses an index,
// so it takes no index lock; `stamp` (the log's newest) marks the rebuilt
// blocks.
[[nodiscard]] int32_t CheckIndexesAtStart(const StartIndexParts& parts, int64_t stamp, StartIndexCheck* report);

// Whether a memory index file came from a disk image whose save was cut
// short, its nodes newer than its head and map (the blocks_ahead mark):
// its keys must be made again from the rows even when the log leaves
// nothing to recover.
// Such files' indexes are rebuilt by CheckIndexesAtStart, which clears
// the mark in the image.
[[nodiscard]] bool AnyIndexSavedAhead(const StartIndexParts& parts);

}  // namespace trelun
