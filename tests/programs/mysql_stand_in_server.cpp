// A MySQL listener on loopback with an account store held in memory and the
// stand-in command loop, for the end-to-end tests and by hand:
//
//   mysql_stand_in_server --password PW [--compress] [--ipv6]
//                         [--max-password-errors N] [--disabled-user NAME]
//
// Accounts: root@% with the given password, and NAME@% (disabled, same
// password) when asked. Databases: "Trelun" and "testdb". It listens on a
// free port, prints "PORT <n>" on a line of its own, and serves until its
// standard input closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/command_loop.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/system/accounts/memory_account_store.h"

using namespace trelun;

int main(int argc, char** argv) {
  mysql::MySqlSettings settings;
  settings.listen_ipv4 = kLoopbackIpv4;
  settings.bind_retry_budget_s = 0;
  std::string password;
  std::string disabled_user;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--password" && has_value) {
      password = argv[++i];
    } else if (arg == "--compress") {
      settings.enable_compress = true;
    } else if (arg == "--ipv6") {
      settings.enable_ipv6 = true;
      settings.listen_ipv6 = "::";
    } else if (arg == "--max-password-errors" && has_value) {
      settings.max_password_errors = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (arg == "--disabled-user" && has_value) {
      disabled_user = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  MemoryAccountStore store;
  MemoryAccountStore::AccountSpec root;
  root.name = "root";
  root.password = password;
  (void)store.AddAccount(root);
  if (!disabled_user.empty()) {
    MemoryAccountStore::AccountSpec disabled = root;
    disabled.name = disabled_user;
    disabled.enabled = false;
    (void)store.AddAccount(disabled);
  }
  store.AddDatabase("Trelun");
  store.AddDatabase("testdb");

  mysql::StandInCommandLoop loop;
  mysql::MySqlListener listener(settings, &store, &loop);
  if (listener.Start(true) != kOk) {
    std::fprintf(stderr, "the listener did not start\n");
    return 1;
  }
  std::printf("PORT %u\n", static_cast<unsigned>(listener.port()));
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  listener.Stop();
  return 0;
}
