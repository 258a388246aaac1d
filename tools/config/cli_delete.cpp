/*
 * Deletes an instance in steps ordered so that the irreversible ones come last. DeleteInstance
 * resolves the folder's real path, has WhyNotAnInstance check it, asks through Confirmed, stops
 * the services, and then removes the instance folder and its folder under /dev/shm. A step that
 * fails ends the run, so nothing is removed unless the check, the confirmation and the stop have
 * succeeded.
 */
#include "tools/config/cli_delete.h"

#include <ostream>

#include "core/config/config_access.h"
#include "core/config/config_helper.h"
#include "platform/folder_ops.h"
#include "platform/folder_tree_removal.h"
#include "platform/path_inside.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "platform/terminal_input.h"
#include "tools/config/cli_arguments.h"
#include "tools/config/cli_service.h"
#include "tools/config/instance_paths.h"
#include "tools/config/service_instance_check.h"

namespace trelun {
namespace {

constexpr const char* kProgram = "trelun-config: ";

// Empty when the real folder `home` is an instance this tool made: the
// parts start needs, with the database folder below home/Data/; else why not.
std::string WhyNotAnInstance(const std::string& home) {
  if (const std::string missing = MissingInstancePart(home); !missing.empty()) return missing;
  ConfigHelper config;
  if (!config.Load(platform::JoinPath(home, kConfigFileName))) return "its configuration cannot be read";
  const std::string data_folder = DatabaseFolderOf(config.GetText("System", "databasepath", ""));
  const std::string data_root = platform::JoinPath(home, kDataFolderName);
  // Deletion removes the tree at home and the folder under /dev/shm, so a database folder
  // elsewhere would be left behind. With home /srv/a, a database folder under /var/db is outside
  // /srv/a/Data and is refused.
  if (!platform::PathInsideFolder(data_root, data_folder)) {
    return "its data folder " + data_folder + " is not inside " + data_root + "/, where trelun-config create puts it " +
           "(a folder laid out otherwise is not deleted by this tool)";
  }
  return {};
}

bool Confirmed(const std::string& home, bool assume_yes, std::ostream& err) {
  // Comes before the terminal test, so that --yes also works where there is no terminal.
  if (assume_yes) return true;
  if (!platform::CanAskOnTerminal()) {
    err << kProgram << "not deleted: not confirmed (give --yes to delete without asking)\n";
    return false;
  }
  err << "Delete the instance in " << home << " with all its data? [y/N] " << std::flush;
  std::string answer;
  if (platform::ReadTerminalLine(false, &answer) != 0) return false;
  if (answer == "y" || answer == "Y" || answer == "yes") return true;
  err << kProgram << "not deleted\n";
  return false;
}

// Removes a folder tree; false (told on err) when something stayed.
bool RemoveTree(const std::string& folder, std::ostream& err) {
  std::string failed;
  if (int rc = platform::RemoveFolderTree(folder, &failed); rc != 0) {
    err << kProgram << "could not remove " << failed << ": " << platform::SystemErrorText(rc) << "\n";
    return false;
  }
  return true;
}

}  // namespace

int DeleteInstance(const std::string& home, bool assume_yes, std::ostream& out, std::ostream& err) {
  std::string real;
  // From here on the work is done on real, not home. If home is a link /srv/cur to /srv/a, the
  // check, the question and the removal all concern /srv/a.
  if (int rc = platform::RealPathOf(home, &real); rc != 0) {
    err << kProgram << "not a folder: " << home << ": " << platform::SystemErrorText(rc) << "\n";
    return kExitUsage;
  }
  if (const std::string why = WhyNotAnInstance(real); !why.empty()) {
    err << kProgram << real << " is not deleted: it holds no instance: " << why << "\n";
    return kExitUsage;
  }
  if (!Confirmed(real, assume_yes, err)) return kExitCancelled;
  // Named after the folder's real path: computed while the folder exists.
  const std::string object_folder = "/dev/shm/trelun-" + platform::InstanceKeyOf(real);
  // The call takes no folder, so the instance to delete must already be set as the program folder.
  // A service that is not running counts as stopped; if one fails to stop, the other is still
  // tried, but no file is removed.
  if (StopInstanceServices(out, err) != kExitServiceOk) {
    err << kProgram << "not deleted: its services must stop first; try again, or end the process named above\n";
    return kExitServiceFailed;
  }
  if (!RemoveTree(real, err)) {
    err << kProgram << "the instance is partly deleted; remove the rest of " << real << " by hand\n";
    return kExitServiceFailed;
  }
  // A missing object folder is no error. If its removal fails, the instance folder is already
  // gone, yet the status is kExitServiceFailed because something stayed.
  if (platform::PathExists(object_folder) && !RemoveTree(object_folder, err)) return kExitServiceFailed;
  out << "Deleted the instance in " << real << ".\n";
  return kExitServiceOk;
}

}  // namespace trelun
