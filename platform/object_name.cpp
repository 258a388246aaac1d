#include "platform/object_name.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace trelun::platform {
namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr ObjectKind kAllKinds[] = {ObjectKind::kMemory, ObjectKind::kEvent, ObjectKind::kSemaphore,
                                    ObjectKind::kLock};

// The folder must be ours alone: /dev/shm is writable by everybody, and a
// folder planted by another user would let that user swap our objects.
int CheckPrivateFolder(const std::string& folder) {
  std::string without_slash = folder.substr(0, folder.size() - 1);
  struct stat st;
  if (lstat(without_slash.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return EACCES;
  return 0;
}

}  // namespace

std::string_view ObjectSuffix(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::kMemory: return "";
    case ObjectKind::kEvent: return ".event";
    case ObjectKind::kSemaphore: return ".sem";
    case ObjectKind::kLock: return ".lock";
  }
  return "";
}

bool IsValidObjectName(std::string_view name, ObjectKind kind) {
  if (name.empty() || name.size() + ObjectSuffix(kind).size() > NAME_MAX) return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  if (name == "." || name.find("..") != std::string_view::npos) return false;
  for (ObjectKind other : kAllKinds) {
    std::string_view suffix = ObjectSuffix(other);
    if (!suffix.empty() && name.ends_with(suffix)) return false;
  }
  return true;
}

int ObjectPath(std::string_view name, ObjectKind kind, std::string* path) {
  if (name.starts_with(kGlobalPrefix)) name.remove_prefix(kGlobalPrefix.size());
  if (!IsValidObjectName(name, kind)) return EINVAL;
  std::string folder = InstanceObjectFolder();
  if (int rc = CheckPrivateFolder(folder); rc != 0) return rc;
  *path = folder;
  path->append(name);
  path->append(ObjectSuffix(kind));
  return 0;
}

}  // namespace trelun::platform
