// A MySQL listener on loopback with an account store held in memory and the
// stand-in command loop, for the end-to-end tests and by hand:
//
//   mysql_stand_in_server --password PW [--compress] [--ipv6]
//                         [--max-password-errors N] [--disabled-user NAME]
//                         [--dispatcher] [--plain-user NAME]
//                         [--connect-ms N] [--pre-login-limit N]
//                         [--max-allowed-packet N]
//                         [--system-file PATH [--create-user NAME:PASSWORD]]
//
// Accounts: root@% with the given password and every right, NAME@%
// (disabled, same password) when asked, and a plain NAME@% (same password,
// no rights) when asked. Databases: "Trelun" and "testdb". With
// --dispatcher, logged-in clients are served by the command dispatcher
// (statements answer "under development"; no table exists), else by the
// stand-in loop. --connect-ms sets the login deadline, --pre-login-limit
// the connections that may be logging in at once, --max-allowed-packet the
// largest command. With --system-file the accounts are those of that
// system file (a copy of it, loaded into the system manager's user table),
// and --create-user adds one with CREATE USER's operations before serving.
// It listens on a free port, prints "PORT <n>" on a line
// of its own, and serves until its standard input closes or a client shuts
// it down. Each 's' read from its standard input prints a line
// "STATS <logging in> <most logging in> <refused> <aborted>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/command_loop.h"
#include "server/protocol/mysql/dictionary_table_catalog.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/protocol/tests/support/stand_in_command_loop.h"
#include "server/system/accounts/loaded_account_store.h"
#include "server/system/accounts/memory_account_store.h"
#include "server/system/system_data_load.h"
#include "tests/programs/listener_program.h"

using namespace trelun;

namespace {

// A system file's accounts: its bytes, its blocks and the user table.
struct LoadedSystemFile {
  std::vector<uint8_t> bytes;
  SystemFileImage image;
  LockPair attach_lock;
  SystemBlocks blocks{attach_lock};
  DataFileRegistry files;
  UserTable accounts;
};

bool LoadSystemFile(const std::string& path, LoadedSystemFile* file) {
  std::ifstream in(path, std::ios::binary);
  file->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (file->bytes.empty()) return false;
  file->image = SystemFileImage(file->bytes.data(), file->bytes.size());
  SystemDataLoad load(nullptr, nullptr, [] { return int64_t{1}; });
  if (load.Load(file->image, {file->blocks, file->files, file->accounts}) != kOk) return false;
  file->accounts.Bind(&file->blocks, nullptr);
  return true;
}

// CREATE USER 'name'@'%' IDENTIFIED BY 'password', both phases.
bool CreateUser(UserTable& accounts, const std::string& name_and_password) {
  const size_t colon = name_and_password.find(':');
  if (colon == std::string::npos || colon >= 36) return false;
  const std::string password = name_and_password.substr(colon + 1);
  CBaseBson arena;
  uint32_t handle = 0;
  uint8_t* text = nullptr;
  if (arena.AllocBuffer(8, handle, text) != 0) return false;  // handle 0 names nothing
  text = nullptr;  // a new item, not the last one grown
  if (arena.AllocBuffer(static_cast<uint32_t>(password.size() + 24), handle, text) != 0) return false;
  std::memcpy(text, password.data(), password.size());
  AccountSpec spec{};
  std::memcpy(spec.name, name_and_password.data(), colon);
  spec.password_form = kPasswordFormText;
  spec.password_text = handle;
  spec.require_ssl = kRequireUnchanged;
  AccountStatement st;
  st.stamp = 2;
  st.arena = &arena;
  int32_t last_block = 0;
  int32_t count = 0;
  return accounts.PreAddUser(st, spec, &last_block, &count) == kOk && st.deferred_result == 0 &&
         accounts.AddUser(st, spec) == kOk;
}

}  // namespace

int main(int argc, char** argv) {
  mysql::MySqlSettings settings;
  settings.listen_ipv4 = kLoopbackIpv4;
  settings.bind_retry_budget_s = 0;
  std::string password;
  std::string disabled_user;
  std::string plain_user;
  bool dispatcher = false;
  std::string system_file;
  std::string create_user;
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
    } else if (arg == "--plain-user" && has_value) {
      plain_user = argv[++i];
    } else if (arg == "--system-file" && has_value) {
      system_file = argv[++i];
    } else if (arg == "--create-user" && has_value) {
      create_user = argv[++i];
    } else if (arg == "--dispatcher") {
      dispatcher = true;
    } else if (arg == "--connect-ms" && has_value) {
      settings.bounds.connect_ms = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (arg == "--pre-login-limit" && has_value) {
      settings.pre_login_limit = static_cast<uint32_t>(std::atoi(argv[++i]));
    } else if (arg == "--max-allowed-packet" && has_value) {
      settings.max_allowed_packet = static_cast<uint64_t>(std::atoll(argv[++i]));
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", arg.c_str());
      return 2;
    }
  }
  MemoryAccountStore store;
  const MemoryAccountStore::AccountSpec root = test_programs::AddRootAccount(store, password);
  if (!plain_user.empty()) {
    MemoryAccountStore::AccountSpec plain = root;
    plain.name = plain_user;
    plain.privileges = 0;
    (void)store.AddAccount(plain);
  }
  if (!disabled_user.empty()) {
    MemoryAccountStore::AccountSpec disabled = root;
    disabled.name = disabled_user;
    disabled.enabled = false;
    (void)store.AddAccount(disabled);
  }
  store.AddDatabase("Trelun");
  store.AddDatabase("testdb");

  mysql::StandInCommandLoop stand_in;
  CDictionaryManage dictionary;
  mysql::DictionaryTableCatalog catalog(dictionary);
  mysql::UnbuiltStatementEngine engine;
  mysql::CommandDispatcher command_dispatcher(&engine, &catalog);
  mysql::CommandLoop* loop = dispatcher ? static_cast<mysql::CommandLoop*>(&command_dispatcher) : &stand_in;
  AccountStore* accounts = &store;
  LoadedSystemFile loaded;
  if (!system_file.empty()) {
    if (!LoadSystemFile(system_file, &loaded)) {
      std::fprintf(stderr, "the system file %s did not load\n", system_file.c_str());
      return 1;
    }
    if (!create_user.empty() && !CreateUser(loaded.accounts, create_user)) {
      std::fprintf(stderr, "the account could not be created\n");
      return 1;
    }
    accounts = &loaded.accounts;
  }
  mysql::MySqlListener listener(settings, accounts, loop);
  return test_programs::ServeUntilInputCloses(listener, [](mysql::MySqlListener& served, char byte) {
    if (byte != 's') return;
    std::printf("STATS %d %d %llu %llu\n", served.logging_in(), served.most_logging_in(),
                static_cast<unsigned long long>(served.refused_connections()),
                static_cast<unsigned long long>(served.aborted_connects()));
    std::fflush(stdout);
  });
}
