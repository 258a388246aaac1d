#pragma once
// The session the function benchmarks call with: fixed answers, and a kill
// mark another thread may raise.
#include <atomic>
#include <string_view>

#include "server/sql/functions/session_view.h"
#include "server/system/version_text.h"

namespace trelun::bench {

struct BenchSessionView final : SessionView {
  std::atomic<bool> killed{false};

  uint32_t ConnectionId() const override { return 7; }
  std::string_view LoginUser() const override { return "u"; }
  std::string_view LoginHost() const override { return "h"; }
  std::string_view AccountUser() const override { return "u"; }
  std::string_view AccountHostPattern() const override { return "%"; }
  bool HasDatabase() const override { return false; }
  std::string_view Database() const override { return {}; }
  int64_t FoundRows() const override { return 0; }
  int64_t RowCount() const override { return 0; }
  int64_t LastInsertId() const override { return 0; }
  void SetLastInsertId(int64_t) override {}
  std::string_view VersionText() const override { return kDefaultVersionText; }
  bool KillRequested() const override { return killed.load(std::memory_order_acquire); }
};

}  // namespace trelun::bench
