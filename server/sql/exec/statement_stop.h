#pragma once
// Whether the running statement must end: KILL QUERY or KILL of its
// session, or the service going down. Loops that can run long (a scan, a
// join, the runs of a recursive WITH) ask through a ticker once per block
// of rows, so a statement that never waits still ends when it is told.
#include <cstdint>

#include "core/common/result_codes.h"

namespace trelun {

struct ServiceStopFlags;
struct SessionInfo;

class IStatementStop {
 public:
  // kOk to go on, else the code the statement ends with.
  [[nodiscard]] virtual int32_t StopCode() = 0;

 protected:
  ~IStatementStop() = default;
};

// The session's kill mark and the service's stop flags (`stop` may be
// null: only the mark counts).
class SessionStatementStop final : public IStatementStop {
 public:
  SessionStatementStop(const SessionInfo& session, const ServiceStopFlags* stop) : session_(session), stop_(stop) {}
  [[nodiscard]] int32_t StopCode() override;

 private:
  const SessionInfo& session_;
  const ServiceStopFlags* stop_;
};

// Asks `stop` (null: never) once every kRowsPerCheck rows.
class StopTicker {
 public:
  static constexpr uint32_t kRowsPerCheck = 1024;

  explicit StopTicker(IStatementStop* stop = nullptr) : stop_(stop) {}
  void Set(IStatementStop* stop) { stop_ = stop; }
  [[nodiscard]] int32_t Tick() {
    if (stop_ == nullptr || ++rows_ < kRowsPerCheck) return kOk;
    rows_ = 0;
    return stop_->StopCode();
  }
  // Asks now, whatever the count.
  [[nodiscard]] int32_t Check() { return stop_ != nullptr ? stop_->StopCode() : kOk; }

 private:
  IStatementStop* stop_;
  uint32_t rows_ = 0;
};

}  // namespace trelun
