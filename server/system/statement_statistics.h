#pragma once
// The slow-statement list V$STATISTICS shows: statements whose run time
// reached system parameter 10 (SERVER_EXECUTETIME_MONITOR, microseconds),
// at most five entries per table and 1,000 in all, kept with the longest
// runs first. One text run again on its table adds to its entry; a new slow
// text on a table that has five entries takes the place of one whose
// longest run is below half its own, or is not kept.
//
// The text is the masked one (no password reaches the list) and is kept to
// kMostTextBytes, cut at a character boundary: a restored dump's megabyte
// INSERTs would otherwise fill the process with copies. Readers copy the
// entries under the list's lock and work on the copy, so a slow reader
// never holds back the statements that finish meanwhile.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/locks/lock_pair.h"

namespace trelun {

// When a statement's phases ended (monotonic nanoseconds; 0: not taken):
// the start, the end of preparing it, of taking its resources (locks), of
// its index search, of its execution, of its logging and of releasing its
// resources.
struct StatementPhaseStamps {
  uint64_t start = 0;
  uint64_t prepared = 0;
  uint64_t resources_taken = 0;
  uint64_t index_searched = 0;
  uint64_t executed = 0;
  uint64_t logged = 0;
  uint64_t released = 0;
};

// A finished statement as the list takes it.
struct StatementTiming {
  uint32_t object_id = 0;       // the statement's table; 0 none
  uint32_t hash = 0;            // the statement head's text checksum
  uint32_t run_time_us = 0;
  int32_t workload = 0;
  int64_t begin_file_time = 0;  // 100-ns units since 1601, UTC
  uint8_t statement_class = 0;
  StatementPhaseStamps stamps;
  std::string_view text;        // masked; "" none
};

// One entry; phase times in microseconds, summed over the runs.
struct StatementStatistics {
  uint32_t object_id = 0;
  uint32_t hash = 0;
  std::string text;
  uint32_t longest_run = 0;
  int32_t run_count = 0;
  uint32_t run_time = 0;
  int32_t prepare_time = 0;
  int32_t apply_resource_time = 0;
  int32_t index_search_time = 0;
  int32_t execute_time = 0;
  int32_t log_time = 0;
  int32_t release_resource_time = 0;
  int32_t workload = 0;
  int64_t first_time = 0;       // file time of the first recorded run
};

// The statement class the list never records.
inline constexpr uint8_t kUnrecordedStatementClass = 5;

class StatementStatisticsList {
 public:
  static constexpr size_t kMostEntries = 1000;
  static constexpr int32_t kEntriesPerObject = 5;
  static constexpr size_t kMostTextBytes = 4096;

  explicit StatementStatisticsList(LockPair& lock) : lock_(lock) {}

  // Takes the statement when its run time reaches `threshold_us` and its
  // class is not kUnrecordedStatementClass.
  void Record(const StatementTiming& statement, uint32_t threshold_us);
  // The entries in list order, copied under the lock.
  std::vector<StatementStatistics> Copy() const;
  void Clear();
  // Statements recorded since the start.
  uint64_t recorded() const;

 private:
  void Insert(const StatementTiming& statement);

  LockPair& lock_;
  std::vector<StatementStatistics> entries_;
  // entries_[k].object_id at k: the walk for a table's entries reads 4
  // bytes per entry instead of a whole entry.
  std::vector<uint32_t> object_ids_;
  uint64_t recorded_ = 0;
};

// The phase times of the statement into a fresh entry's fields, as its
// class uses them: a SELECT has no resource, log or release phase, the
// other classes no separate index search.
void FillPhaseTimes(const StatementTiming& statement, StatementStatistics* entry);

}  // namespace trelun
