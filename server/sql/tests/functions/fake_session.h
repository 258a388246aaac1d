#pragma once
// A session view with fixed answers for the tests of the session functions.
#include <atomic>
#include <string>

#include "server/sql/functions/session_view.h"

namespace trelun::testing {

struct FakeSession final : SessionView {
  uint32_t connection_id = 7;
  std::string login_user = "ann";
  std::string login_host = "10.0.0.5";
  std::string account_user = "ann";
  std::string account_pattern = "10.0.%";
  bool has_database = false;
  std::string database;
  int64_t found_rows = 11;
  int64_t row_count = -1;
  int64_t last_insert_id = 0;
  std::string version = "5.7.30-Trelun";
  const NamedLockAccess* named_locks = nullptr;
  int64_t statement_instant = 0;  // FILETIME ticks; 0: the clock
  uint64_t largest_result_text = kDefaultMaxAllowedPacket;
  std::atomic<bool> kill_requested{false};
  mutable std::atomic<int> kill_looks{0};  // how often a wait looked at the mark

  uint32_t ConnectionId() const override { return connection_id; }
  std::string_view LoginUser() const override { return login_user; }
  std::string_view LoginHost() const override { return login_host; }
  std::string_view AccountUser() const override { return account_user; }
  std::string_view AccountHostPattern() const override { return account_pattern; }
  bool HasDatabase() const override { return has_database; }
  std::string_view Database() const override { return database; }
  int64_t FoundRows() const override { return found_rows; }
  int64_t RowCount() const override { return row_count; }
  int64_t LastInsertId() const override { return last_insert_id; }
  void SetLastInsertId(int64_t id) override { last_insert_id = id; }
  std::string_view VersionText() const override { return version; }
  const NamedLockAccess* NamedLocks() const override { return named_locks; }
  int64_t StatementInstant() const override { return statement_instant; }
  uint64_t LargestResultText() const override { return largest_result_text; }
  bool KillRequested() const override {
    kill_looks.fetch_add(1);
    return kill_requested.load();
  }
};

}  // namespace trelun::testing
