#include "platform/service/process_identity.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace trelun::platform {
namespace {

// Field 22 of /proc/PID/stat is the start time; field 3 the state. The
// command name (field 2) may hold spaces and parentheses, so the fields are
// counted after its last ')'.
bool ParseStat(const char* stat, char* state, uint64_t* start_time) {
  const char* rest = std::strrchr(stat, ')');
  if (rest == nullptr) return false;
  ++rest;
  int field = 2;
  while (*rest != '\0') {
    while (*rest == ' ') ++rest;
    if (*rest == '\0') break;
    ++field;
    if (field == 3) *state = *rest;
    if (field == 22) {
      char* end = nullptr;
      *start_time = std::strtoull(rest, &end, 10);
      return end != rest;
    }
    while (*rest != ' ' && *rest != '\0') ++rest;
  }
  return false;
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
  if (pid <= 0) return false;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return false;
  buffer[n] = '\0';
  char state = 0;
  uint64_t start_time = 0;
  if (!ParseStat(buffer, &state, &start_time)) return false;
  if ((state == 'Z' || state == 'X' || state == 'x') && !HasThreadsBesidesTheFirst(pid)) return false;
  identity->pid = pid;
  identity->start_time = start_time;
  return true;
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
