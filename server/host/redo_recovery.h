#pragma once
// Recovery at start-up from the redo log: after a crash every acknowledged
// transaction is found again and nothing else. The persisted points of the
// system file (memory data, cached tables, cached indexes) are compared
// with the newest stamp of the redo ring; when a point lags, the online
// groups are read from the oldest transaction that may still be open at
// the points, every logged statement is taken back newest first (blocks a
// save wrote beyond the points included; not what the save holds undone:
// the work of a transaction stamped at or below the lowest point that did
// not commit, and the statements a cancel or a partial rollback took back
// in one that did), and the statements of committed
// transactions are applied again oldest first, a table TRUNCATE emptied
// emptied again at its mark among them (the statements after the mark then
// find the table as they did; those before it leave that table alone, as
// the rows they changed may have come from work the log no longer holds).
// A statement that cannot be taken back or applied, or a log that cannot
// be read, stops the start: serving data that lacks acknowledged work is
// worse than not serving.
#include <cstdint>
#include <functional>
#include <span>

#include "formats/status_block.h"
#include "server/storage/transaction/redo_group_source.h"
#include "server/storage/transaction/redo_parse.h"

namespace trelun {

// How a logged statement is run again.
enum class RedoApplyKind : uint8_t {
  kApplyNormal = 0,   // backups and restores first, then the steps
  kRollback = 1,      // rows and index keys taken back
  kRollbackKeys = 2,  // index keys taken back
  kApplyKeys = 3,     // index keys applied
  kApply = 4,         // rows and index keys applied
  kRollbackRows = 6,  // rows taken back
  kApplyRows = 7,     // rows applied
};

// Runs one logged statement (its whole entry, end tag included), and
// empties a table at its mark.
class RedoPlanRunner {
 public:
  virtual ~RedoPlanRunner() = default;
  // `emptied_later` names the tables a TRUNCATE logged after the statement
  // empties again: what the statement did to them went with that TRUNCATE
  // (its rows may be gone from the disk, and with them the rows it
  // changed), so the run passes over them as over a table dropped since.
  [[nodiscard]] virtual int32_t Run(std::span<const uint8_t> entry, RedoApplyKind kind,
                                    std::span<const int32_t> emptied_later) = 0;
  // Empties the table with this id, its keys and counter as TRUNCATE does;
  // kTableNotFound for a table dropped since (nothing to empty, not
  // counted as emptied).
  [[nodiscard]] virtual int32_t EmptyTable(int32_t object_id) = 0;
  // False while the tables cannot take a replay at all (no replay of rows
  // is wired): a log with statements to run then stops the start.
  virtual bool Ready() const { return true; }
};

// The persisted points and the redo ring's newest stamp.
struct RedoPoints {
  int64_t memory = 0;        // M
  int64_t cache_table = 0;   // CT
  int64_t cache_index = 0;   // CI
  int64_t redo = 0;          // R
};

// Whether the log holds work beyond a point (the start follows an unclean
// stop, and recovery reads the log): false with nothing ever logged.
bool PointsLag(const RedoPoints& points);

struct RedoRecoveryReport {
  bool ran = false;          // the log was read (the points lagged)
  int64_t start = 0;         // the stamp the reading started above
  int64_t taken_back = 0;    // statements taken back
  int64_t applied = 0;       // statements applied again
  int64_t emptied = 0;       // tables emptied again at their marks
  int64_t committed = 0;     // transactions with logged work, by their end
  int64_t rolled_back = 0;
  int64_t open = 0;
};

// Log lines.
inline constexpr int32_t kRecoveryPointsLogged = 301000000;
inline constexpr int32_t kRecoveryNothingToDo = 301000001;
inline constexpr int32_t kRecoveryDone = 301000008;
inline constexpr int32_t kRecoveryStatementFailed = 301000020;
inline constexpr int32_t kRecoveryReadFailed = 301000021;
inline constexpr int32_t kRecoverySaveFailed = 301000022;
inline constexpr int32_t kRecoveryNotAvailable = 301000023;
inline constexpr int32_t kRecoveryFlushFailed = 301000024;
inline constexpr int32_t kRecoveryEmptyFailed = 301000025;
inline constexpr int32_t kRecoveryEmptiedTableGone = 301000026;

// Told where a recovery stands: as it begins to read the log, and after
// each statement or mark of its passes (the steps done of all the pass has).
using RedoRecoveryProgress = std::function<void(formats::RecoveryPhase phase, uint64_t done, uint64_t total)>;

// 0 (also when there was nothing to do), kRedoRecoveryFailed after a
// statement that failed, a log that could not be read, or statements the
// runner cannot run at all (each logged), or kOutOfMemory. `progress` may
// be empty.
[[nodiscard]] int32_t RecoverByRedo(const RedoPoints& points, const RedoReadSetup& setup, RedoGroupSource& source,
                                    RedoPlanRunner& runner, RedoRecoveryReport* report,
                                    const RedoRecoveryProgress& progress = {});

}  // namespace trelun
