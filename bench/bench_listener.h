#pragma once
// The MySQL listener the protocol benchmarks connect to: loopback, a port of
// its own, one account "root" with a fixed password, over whichever command
// loop the benchmark measures.
#include <memory>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/system/accounts/memory_account_store.h"

namespace trelun::mysql {

inline constexpr char kPassword[] = "bench-pw";

// Null when the listener cannot start; the benchmarks then report an error.
inline std::unique_ptr<MySqlListener> StartBenchListener(MemoryAccountStore& store, CommandLoop* loop) {
  MemoryAccountStore::AccountSpec root;
  root.name = "root";
  root.password = kPassword;
  (void)store.AddAccount(root);
  MySqlSettings settings;
  settings.listen_ipv4 = kLoopbackIpv4;
  settings.bind_retry_budget_s = 0;
  auto listener = std::make_unique<MySqlListener>(settings, &store, loop);
  if (listener->Start(true) != kOk) listener.reset();
  return listener;
}

}  // namespace trelun::mysql
