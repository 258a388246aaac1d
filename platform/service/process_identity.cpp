#include "platform/service/process_identity.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace trelun::platform {
namespace {

// What /proc/PID/stat tells of the process's first thread.
struct StatFields {
  char state = 0;           // field 3
  uint64_t flags = 0;       // field 9: the kernel's PF_ flags
  uint64_t start_time = 0;  // field 22
};

// The command name (field 2) may hold spaces and parentheses, so the fields
// are counted after its last ')'.
bool ParseStat(const char* stat, StatFields* fields) {
  const char* rest = std::strrchr(stat, ')');
  if (rest == nullptr) return false;
  ++rest;
  int field = 2;
  while (*rest != '\0') {
    while (*rest == ' ') ++rest;
    if (*rest == '\0') break;
    ++field;
    if (field == 3) fields->state = *rest;
    if (field == 9) fields->flags = std::strtoull(rest, nullptr, 10);
    if (field == 22) {
      char* end = nullptr;
      fields->start_time = std::strtoull(rest, &end, 10);
      return end != rest;
    }
    while (*rest != ' ' && *rest != '\0') ++rest;
  }
  return false;
}

// The whole of a small /proc file; empty when it cannot be read.
std::string ReadProcFile(pid_t pid, const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), name);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

bool ReadStat(pid_t pid, StatFields* fields) {
  if (pid <= 0) return false;
  const std::string stat = ReadProcFile(pid, "stat");
  return !stat.empty() && ParseStat(stat.c_str(), fields);
}

bool EndedState(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// The kernel's flags of a thread that is on its way out: exiting, ended by
// a fatal signal, or writing its core dump.
constexpr uint64_t kPfExiting = 0x4;
constexpr uint64_t kPfDumpCore = 0x200;
constexpr uint64_t kPfSignaled = 0x400;

// SIGKILL stays among the process's shared pending signals from the kill
// until the process is gone: "ShdPnd:" in /proc/PID/status, in hex.
bool KillPending(pid_t pid) {
  const std::string status = ReadProcFile(pid, "status");
  const size_t at = status.find("\nShdPnd:");
  if (at == std::string::npos) return false;
  const uint64_t pending = std::strtoull(status.c_str() + at + 8, nullptr, 16);
  return (pending & (uint64_t{1} << (SIGKILL - 1))) != 0;
}

// A killed multithreaded process shows its first thread as a zombie while
// its other threads are still exiting and still hold its files, locks and
// mappings; it has ended only once no thread but that zombie is left.
bool HasThreadsBesidesTheFirst(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = opendir(path);
  if (tasks == nullptr) return false;
  int threads = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  closedir(tasks);
  return threads > 1;
}

}  // namespace

bool ReadProcessIdentity(pid_t pid, ProcessIdentity* identity) {
  StatFields fields;
  if (!ReadStat(pid, &fields)) return false;
  if (EndedState(fields.state) && !HasThreadsBesidesTheFirst(pid)) return false;
  identity->pid = pid;
  identity->start_time = fields.start_time;
  return true;
}

bool IsProcessDying(const ProcessIdentity& identity) {
  StatFields fields;
  if (!ReadStat(identity.pid, &fields) || fields.start_time != identity.start_time) return false;
  return EndedState(fields.state) || (fields.flags & (kPfExiting | kPfDumpCore | kPfSignaled)) != 0 ||
         KillPending(identity.pid);
}

ProcessIdentity CurrentProcessIdentity() {
  ProcessIdentity identity;
  identity.pid = getpid();
  ReadProcessIdentity(identity.pid, &identity);
  return identity;
}

bool IsProcessAlive(const ProcessIdentity& identity) {
  ProcessIdentity now;
  return ReadProcessIdentity(identity.pid, &now) && now.start_time == identity.start_time;
}

}  // namespace trelun::platform
