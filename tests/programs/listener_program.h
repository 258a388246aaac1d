#pragma once
// What the MySQL listener test programs share: the root account, and
// serving on a free loopback port (announced as "PORT <n>" on a line of its
// own) until standard input closes or a client shuts the listener down.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/system/accounts/memory_account_store.h"

namespace trelun::test_programs {

// root@% with the password and every right.
inline MemoryAccountStore::AccountSpec AddRootAccount(MemoryAccountStore& store, const std::string& password) {
  MemoryAccountStore::AccountSpec root;
  root.name = "root";
  root.password = password;
  root.privileges = 0xFFFFFFFFu;
  (void)store.AddAccount(root);
  return root;
}

// The program's exit code; on_byte(listener, byte) for each byte read from
// standard input.
template <typename OnByte>
int ServeUntilInputCloses(mysql::MySqlListener& listener, OnByte on_byte) {
  if (listener.Start(true) != kOk) {
    std::fprintf(stderr, "the listener did not start\n");
    return 1;
  }
  std::printf("PORT %u\n", static_cast<unsigned>(listener.port()));
  std::fflush(stdout);
  pollfd input{STDIN_FILENO, POLLIN, 0};
  while (!listener.stop_requested()) {
    if (poll(&input, 1, 100) <= 0) continue;
    char byte;
    if (read(STDIN_FILENO, &byte, 1) <= 0) break;
    on_byte(listener, byte);
  }
  listener.Stop();
  return 0;
}

}  // namespace trelun::test_programs
