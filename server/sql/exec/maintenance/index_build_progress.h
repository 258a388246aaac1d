#pragma once
// When a key build tells anyone how far it has read its table. A table of
// at most 8 blocks is built before anyone could look: its build reports
// nothing and leaves the server's record of the long operation as it was.
// A longer one reports 0 blocks read at its start, each block it finishes,
// and every block at its end; then the record's time is cleared, so that
// the record no longer shows a running operation.
#include <cstddef>
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

// Tables of more blocks than this report their build.
inline constexpr uint32_t kQuietBuildBlocks = 8;

// Where the reports go: the server's record and the client.
class IBuildProgressSink {
 public:
  virtual ~IBuildProgressSink() = default;
  // kOk, or the client's failure, which ends the build.
  [[nodiscard]] virtual int32_t Report(uint32_t total, uint32_t done) = 0;
  // The build is over: the record shows no running operation any more.
  virtual void Finish() = 0;
};

class BuildProgressSteps {
 public:
  BuildProgressSteps(IBuildProgressSink& sink, uint32_t total) : sink_(sink), total_(total) {}

  bool reporting() const { return total_ > kQuietBuildBlocks; }
  uint32_t total() const { return total_; }
  // The first report: none of the blocks read.
  [[nodiscard]] int32_t Begin() { return reporting() ? sink_.Report(total_, 0) : kOk; }
  // The scan has finished `done` blocks: a report when that is more than
  // the last one said (the last block is reported by End).
  [[nodiscard]] int32_t Reached(uint32_t done) {
    if (!reporting() || done <= reported_ || done >= total_) return kOk;
    reported_ = done;
    return sink_.Report(total_, done);
  }
  // The whole table is read.
  [[nodiscard]] int32_t End() {
    if (!reporting()) return kOk;
    const int32_t code = sink_.Report(total_, total_);
    sink_.Finish();
    return code;
  }

 private:
  IBuildProgressSink& sink_;
  uint32_t total_;
  uint32_t reported_ = 0;
};

// The text of a build's reports: "Bulid index <name> ..." (the spelling
// clients of the system know), cut by the record and the client's packet
// to what they hold.
void FormatBuildProgressText(const char* index_name, char* text, size_t size);

}  // namespace trelun
