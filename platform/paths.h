#pragma once
// Where an instance lives: its program folder, its key and path joining.
#include <string>
#include <string_view>

namespace trelun::platform {

// The folder that holds "TrelunConfig.ini", "Log/", "Services/" and the data:
// $TRELUN_HOME when set and not empty, else the folder of the running
// executable. Always absolute and ending with '/', so "%sLog/..." style
// formats keep working.
std::string ProgramFolder();

// The absolute path of the running executable (for a program that
// registers itself); empty when it cannot be found.
std::string CurrentProgramPath();

// A short, stable key of an instance: 12 hex digits of a hash of the real
// path of its program folder. Two folders never share a key (barring a hash
// collision); every process started from one folder computes the same key.
std::string InstanceKey();
std::string InstanceKeyOf(const std::string& folder);

// Joins path parts with exactly one '/' between them. An absolute second
// part is appended as a relative one: joining never escapes the first part
// by accident.
std::string JoinPath(std::string_view base, std::string_view part);

// Creates a folder and its parents with the given mode (owner-only by
// default). Returns false and sets errno when a part cannot be created.
bool MakeFolders(const std::string& path, unsigned mode = 0700);

// The tmpfs folder that holds the named objects of the current instance
// (shared memory, events, semaphores, service status): "/dev/shm/trelun-KEY/",
// created owner-only on first use. Ends with '/'.
std::string InstanceObjectFolder();

}  // namespace trelun::platform
