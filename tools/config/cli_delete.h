#pragma once
// trelun-config delete [DIR] [--yes]: removes an instance for good. Only a
// folder that is an instance is taken (TrelunConfig.ini, and the database
// folder it names under DIR/Data/ with its system file); unless --yes is
// given the operator confirms at the terminal; TrelunService and then
// TrelunStorage are stopped first (a service that does not stop keeps the
// folder whole); then the folder and the instance's named objects are
// removed without following any symbolic link out of them.
#include <iosfwd>
#include <string>

namespace trelun {

// `home` is the instance folder (absolute, with its final '/'), already set
// as the program folder. The exit status: kExitServiceOk when deleted,
// kExitUsage for a folder that is no instance, kExitCancelled when not
// confirmed, kExitServiceFailed when a service did not stop or a file could
// not be removed.
int DeleteInstance(const std::string& home, bool assume_yes, std::ostream& out, std::ostream& err);

}  // namespace trelun
