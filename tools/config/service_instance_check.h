#pragma once
// Whether a folder holds an instance that its persistence service can start
// from: a readable "TrelunConfig.ini", the database folder its
// "databasepath" names, and the system file there. Checked before anything
// is registered or started, so that a wrong folder is told plainly and is
// left exactly as it was.
#include <string>

namespace trelun {

// Empty when `home`, the program folder (platform::ProgramFolder(), which
// the settings are read against), holds an instance; else what is missing,
// as one clause for the operator, e.g. "its system file
// /srv/t/Data/Trelun/System.dbf cannot be opened: No such file or directory".
std::string MissingInstancePart(const std::string& home);

}  // namespace trelun
