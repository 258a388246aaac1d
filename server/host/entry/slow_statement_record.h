#pragma once
// The statement end's hand-over to the system manager's slow-statement
// list: system parameter 10 (microseconds) alone decides which statements
// it takes.
#include "server/host/entry/execute_statistics.h"

namespace trelun {

class ServerRuntime;

class SlowStatementRecord final : public SlowStatementSink {
 public:
  explicit SlowStatementRecord(ServerRuntime& runtime) : runtime_(runtime) {}

  bool Takes(uint64_t elapsed_us) const override;
  void Record(const StatementLogEntry& entry, std::string_view masked_sql) override;

 private:
  ServerRuntime& runtime_;
};

}  // namespace trelun
