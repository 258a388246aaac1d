#include "tools/config/cli_arguments.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "tools/config/creation_results.h"

namespace trelun {
namespace {

constexpr const char* kPresetNames[kPresetCount] = {"single", "standard", "large"};

bool ParsePreset(const std::string& text, int32_t* preset) {
  for (int32_t i = 0; i < kPresetCount; ++i) {
    if (text == kPresetNames[i]) {
      *preset = i;
      return true;
    }
  }
  return false;
}

// The option's target for options that take a value; null for others.
std::string* ValueTarget(const std::string& option, CreateCommand* command) {
  InstanceRequest& request = command->request;
  for (int32_t row = 0; row < kSizeRowCount; ++row) {
    if (option == std::string("--") + SizeRowName(row)) return &request.sizes[row];
  }
  if (option == "--name") return &request.name;
  if (option == "--port") return &request.listen_port;
  if (option == "--mysql-port") return &request.mysql_port;
  if (option == "--local-ip") return &request.local_ip;
  if (option == "--password-file") return &command->password_file;
  return nullptr;
}

}  // namespace

bool ParseCreateCommand(const std::vector<std::string>& arguments, CreateCommand* command, std::string* error) {
  *command = CreateCommand{};
  if (arguments.empty() || arguments[0] != "create") {
    *error = arguments.empty() ? "no command given" : "unknown command: " + arguments[0];
    return false;
  }
  bool have_folder = false;
  bool have_preset = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--yes") {
      command->assume_yes = true;
    } else if (argument == "--ask-password") {
      command->ask_password = true;
    } else if (argument == "--password") {
      *error = "a password is never given on the command line: use --password-file or --ask-password";
      return false;
    } else if (argument.starts_with("--")) {
      const bool preset = argument == "--preset";
      std::string* target = preset ? nullptr : ValueTarget(argument, command);
      if (!preset && target == nullptr) {
        *error = "unknown option: " + argument;
        return false;
      }
      if (i + 1 >= arguments.size()) {
        *error = "missing value after " + argument;
        return false;
      }
      const std::string& value = arguments[++i];
      if (preset) {
        if (have_preset || !ParsePreset(value, &command->request.preset)) {
          *error = "--preset takes one of single, standard, large";
          return false;
        }
        have_preset = true;
      } else {
        *target = value;
      }
    } else if (!have_folder) {
      command->request.folder = argument;
      have_folder = true;
    } else {
      *error = "unexpected argument: " + argument;
      return false;
    }
  }
  if (!have_folder) {
    *error = "create needs the instance folder DIR";
    return false;
  }
  if (command->ask_password && !command->password_file.empty()) {
    *error = "--password-file and --ask-password exclude each other";
    return false;
  }
  command->request.password_given = command->ask_password || !command->password_file.empty();
  return true;
}

const char* UsageText() {
  return "usage: trelun-config create DIR [options]\n"
         "Creates a new instance in folder DIR: DIR/TrelunConfig.ini and DIR/Data/NAME/System.dbf.\n"
         "  --name NAME                instance name (default Trelun)\n"
         "  --preset single|standard|large   size preset (default single)\n"
         "  --system-size MB           system file (at least 4; preset: 8, 16, 64)\n"
         "  --memory-data-size MB      memory data file (default 0: none)\n"
         "  --memory-index-size MB     memory index file (default 0: none)\n"
         "  --memory-hash-size MB      memory hash index file (default 0: none)\n"
         "  --table-size MB            table file (default 512)\n"
         "  --index-size MB            index file (default 256)\n"
         "  --cache-size MB            block cache (preset: 256, 2048, 8192)\n"
         "  --log-groups N             active redo log groups (default 4)\n"
         "  --port N                   native protocol port (default: the configuration's, else 3310)\n"
         "  --mysql-port N             MySQL protocol port (default 3306)\n"
         "  --local-ip A.B.C.D         this machine's address (default: the host name's first)\n"
         "  --password-file FILE       root password: the first line of FILE\n"
         "  --ask-password             root password: typed at the terminal\n"
         "                             (neither: 20 random characters, shown once and kept in DIR/root-password)\n"
         "  --yes                      accept the warnings about small sizes for a preset\n"
         "Exit status: 0 created, 2 usage, 3 a value refused, 4 the instance exists,\n"
         "5 a warning declined, 6 a file could not be written (nothing is left behind).\n"
         "\n"
         "usage: trelun-config start|stop|status [DIR]\n"
         "Starts (registering them first when needed), stops or shows the persistence service\n"
         "TrelunStorage and the server TrelunService of the instance in DIR (default: $TRELUN_HOME).\n"
         "Exit status: 0 done (status: both running), 1 status: not running, 2 usage, 6 it failed.\n";
}

int ExitStatusOf(int32_t result) {
  switch (result) {
    case kOk: return kExitCreated;
    case kCreateRefused: return kExitRefused;
    case kCreateInstanceExists: return kExitInstanceExists;
    case kCreateCancelled: return kExitCancelled;
    default: return kExitFailed;
  }
}

}  // namespace trelun
