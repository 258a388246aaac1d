/*
 * Turns the words after the program name into a CreateCommand, and a creation result into an exit
 * status. ParseCreateCommand walks the words once: for an option with a value, ValueTarget hands
 * back the string inside the command that the next word is stored in, so those values stay plain
 * text and are not checked here. The preset is the exception and is converted by ParsePreset.
 * Questions that need the whole line, such as a missing folder or two password sources, are
 * settled after the walk.
 */
#include "tools/config/cli_arguments.h"

#include <set>

#include "core/common/result_codes.h"
#include "tools/config/creation_results.h"

namespace trelun {
namespace {

// The position of a name is the preset number stored in the request, so "standard" gives 1.
// Reordering the names changes what each one selects, and a larger kPresetCount without a new name
// would leave a null entry for ParsePreset to compare with.
constexpr const char* kPresetNames[kPresetCount] = {"single", "standard", "large"};

bool ParsePreset(const std::string& text, int32_t* preset) {
  for (int32_t i = 0; i < kPresetCount; ++i) {
    // The comparison is exact: "Large" does not match, and *preset then keeps its old value.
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
    // The row number picks both the option's name and its slot in sizes, so the two must keep the
    // same row order. The pointer leads into *command and is good only as long as that object is.
    if (option == std::string("--") + SizeRowName(row)) return &request.sizes[row];
  }
  if (option == "--name") return &request.name;
  if (option == "--port") return &request.listen_port;
  if (option == "--mysql-port") return &request.mysql_port;
  if (option == "--local-ip") return &request.local_ip;
  if (option == "--listen") return &request.listen_ip;
  if (option == "--password-file") return &command->password_file;
  return nullptr;
}

}  // namespace

int ParseCreateCommand(const std::vector<std::string>& arguments, CreateCommand* command, std::string* error) {
  *command = CreateCommand{};
  if (arguments.empty() || arguments[0] != "create") {
    *error = arguments.empty() ? "no command given" : "unknown command: " + arguments[0];
    return kExitUsage;
  }
  bool have_folder = false;
  // Remembers options by name, because the target string cannot tell an option given with an empty
  // value from one not given. Switches without a value are not entered, so --yes may be repeated.
  std::set<std::string> given;
  std::string preset;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--yes") {
      command->assume_yes = true;
    } else if (argument == "--ask-password") {
      command->ask_password = true;
    } else if (argument == "--password") {
      *error = "a password is never given on the command line: use --password-file or --ask-password";
      return kExitUsage;
    } else if (argument.starts_with("--")) {
      // --preset goes to a local string because the request holds it as a number; it is converted
      // after the loop.
      std::string* target = argument == "--preset" ? &preset : ValueTarget(argument, command);
      if (target == nullptr) {
        *error = "unknown option: " + argument;
        return kExitUsage;
      }
      // For "create d --name", i is 2 and the size is 3, so 3 >= 3 reports the missing value. The
      // next word is taken as it stands: in "--name --yes" the name becomes "--yes" and the switch
      // is not set.
      if (i + 1 >= arguments.size()) {
        *error = "missing value after " + argument;
        return kExitUsage;
      }
      if (!given.insert(argument).second) {
        *error = argument + " is given twice";
        return kExitUsage;
      }
      *target = arguments[++i];
    } else if (!have_folder) {
      // DIR may stand before, between or after the options. The flag marks it as given, and a
      // second such word is an error.
      command->request.folder = argument;
      have_folder = true;
    } else {
      *error = "unexpected argument: " + argument;
      return kExitUsage;
    }
  }
  if (!have_folder) {
    *error = "create needs the instance folder DIR";
    return kExitUsage;
  }
  // Tested after the loop so that the order of the two options does not matter.
  if (command->ask_password && !command->password_file.empty()) {
    *error = "--password-file and --ask-password exclude each other";
    return kExitUsage;
  }
  // Without the option the default preset stays, while an explicit empty value is refused. The
  // status is kExitRefused, for which RunCreateCommand prints the error without the usage text.
  if (given.contains("--preset") && !ParsePreset(preset, &command->request.preset)) {
    *error = "--preset takes single, standard or large, not \"" + preset + "\"";
    return kExitRefused;
  }
  // Records that the user supplies a password; the password itself is read later, by
  // RunCreateCommand.
  command->request.password_given = command->ask_password || !command->password_file.empty();
  return kExitCreated;
}

// The adjacent literals form one constant string that callers must not free. The figures per
// preset are typed in by hand in the order of kPresetNames (system file: 8 for single, 16 for
// standard, 64 for large), so they have to be changed along with the values they describe.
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
         "  --mysql-port N             MySQL protocol port (default: the configuration's, else 3306;\n"
         "                             never the native port, nor one another program listens on)\n"
         "  --local-ip A.B.C.D         this machine's address (default: the host name's first)\n"
         "  --listen A.B.C.D           the one address both ports listen on (default: the\n"
         "                             configuration's, else 0.0.0.0, every address; 127.0.0.1: this machine only)\n"
         "  --password-file FILE       root password: the first line of FILE\n"
         "  --ask-password             root password: typed at the terminal\n"
         "                             (neither: 20 random characters, shown once and kept in DIR/root-password)\n"
         "  --yes                      accept the warnings: sizes small for the preset, a cache larger\n"
         "                             than the machine's memory\n"
         "Exit status: 0 created, 2 usage, 3 a value refused, 4 the instance exists,\n"
         "5 a warning declined, 6 a file could not be written (nothing is left behind).\n"
         "\n"
         "usage: trelun-config start|stop|status [DIR]\n"
         "Starts (registering them first when needed), stops or shows the persistence service\n"
         "TrelunStorage and the server TrelunService of the instance in DIR, else in $TRELUN_HOME\n"
         "(one of them is needed). start first checks that the folder holds an instance:\n"
         "TrelunConfig.ini, its data folder and the system file; when a service ends before it\n"
         "runs, what it said (else the end of its log) is shown.\n"
         "Exit status: 0 done (status: both running), 1 status: not running, 2 usage (no folder,\n"
         "or one that holds no instance), 6 it failed.\n"
         "\n"
         "usage: trelun-config delete [DIR] [--yes]\n"
         "Deletes the instance in DIR (else in $TRELUN_HOME) with all its data: stops TrelunService,\n"
         "then TrelunStorage, and removes the folder. Only a folder trelun-config create made is\n"
         "taken; a symbolic link inside is removed, never followed. Asks first unless --yes is given.\n"
         "Exit status: 0 deleted, 2 not an instance, 5 not confirmed, 6 a service did not stop or a\n"
         "file could not be removed.\n";
}

// Results without a case of their own, including ones added later, end as kExitFailed (6). A
// result that scripts should tell apart needs a case here and a line in UsageText.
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
