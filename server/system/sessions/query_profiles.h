#pragma once
// The profiles of a session's last fifteen statements, which the profile
// views list: each entry holds the statement's query id, its stage
// durations and its text. The ring's index names the newest entry; the
// first profile of a session lands in entry 1, and the sixteenth replaces
// the oldest.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun {

inline constexpr size_t kProfileTextBytes = 2048;
inline constexpr size_t kProfileDurations = 11;
inline constexpr int kProfileRingEntries = 15;

// One table reference of a profiled SELECT, as its EXPLAIN row shows it.
struct TableAccessInfo {
  uint8_t id = 0;
  uint8_t select_type = 1;  // SIMPLE
  uint8_t access_type = 0;  // 11 index, 12 full scan
  uint8_t uses_index = 0;
  uint32_t key_length = 0;
  uint32_t estimated_rows = 0;
  char table_name[64] = {};
  char partitions[64] = {};
  char index_name[64] = {};
  char ref[32] = {};
};

// Which duration is which (seconds).
enum ProfileDuration : int {
  kTotalDuration = 0,
  kStartToStage2,
  kStage2To3,
  kStage3To4 = 4,
  kStage4To5,
  kReplySend,
  kStage6ToEnd = 8,
  kStage5To6,
  kReplyCompletion,
};

// When a statement's stages ended (platform::MonotonicNs; 0: not
// reached). The query handler stamps the start and the end of parsing; the
// executors stamp stages 2 to 6 as they pass them.
struct StatementStamps {
  static constexpr int kStages = 5;  // stages 2 to 6
  uint64_t start_ns = 0;
  uint64_t parse_done_ns = 0;
  uint64_t stage_ns[kStages] = {};
};

// A statement that ran longer than this counts as slow.
inline constexpr uint64_t kSlowStatementNs = 60ull * 1000 * 1000 * 1000;

struct QueryProfile {
  uint32_t query_id = 0;
  int32_t table_count = 0;
  double durations[kProfileDurations] = {};
  // At most kProfileTextBytes - 2 bytes of the statement, NUL-terminated.
  char text[kProfileTextBytes] = {};
};

// Makes `profile` a new statement's: no id, no figures, an empty text. The
// text's bytes behind its terminator are never read, so only the first is
// written (a profile is begun twice per statement).
void ClearProfile(QueryProfile* profile);

class QueryProfileRing {
 public:
  // Records a finished statement's profile, unless profiling is off or the
  // statement is the one reading the profiles (the skip-once mark, cleared
  // here). A profile without a query id takes the next one of
  // *next_statement_id, which restarts at 1 after 2147483646.
  void Record(const QueryProfile& current, int32_t* next_statement_id);

  const QueryProfile& entry(int index) const { return entries_[index]; }
  int index() const { return index_; }
  void set_profiling(bool on) { profiling_ = on; }
  void SkipOnce() { skip_once_ = true; }
  // Forgets every entry (a reset of the session).
  void Clear();

 private:
  QueryProfile entries_[kProfileRingEntries];
  int index_ = 0;
  bool profiling_ = true;
  bool skip_once_ = false;
};

// The stage durations of a statement ended at end_ns into the profile:
// start to stage 2, between the stages, stage 6 to the end; each only when
// both of its stamps are set and in order.
void SetStageDurations(const StatementStamps& stamps, uint64_t end_ns, QueryProfile* profile);

// Copies a statement's text into a profile (cut to fit, NUL-terminated).
void SetProfileText(std::string_view text, QueryProfile* profile);

}  // namespace trelun
