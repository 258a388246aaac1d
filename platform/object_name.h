#pragma once
// How a named kernel object of an instance finds its file.
//
// Callers pass names as the system writes them ("Global\StorageMemFile",
// "CONFIGHELPER"). A leading "Global\" is dropped: every object lives in the
// instance's own namespace anyway. The object is a file in
// InstanceObjectFolder(); each kind adds its own suffix, so a shared memory
// and a semaphore may carry the same name, as they can on the system the
// names come from.
#include <string>
#include <string_view>

namespace trelun::platform {

enum class ObjectKind { kMemory, kEvent, kSemaphore, kLock };

// The file-name suffix of a kind ("" for shared memory).
std::string_view ObjectSuffix(ObjectKind kind);

// True for a name that can be an object file name: not empty, no '/', '\\'
// or NUL, no "..", not ending in another kind's suffix, short enough.
// The "Global\" prefix must already be dropped.
bool IsValidObjectName(std::string_view name, ObjectKind kind);

// Sets *path to the file of the named object. Returns 0, EINVAL for a name
// that is refused, or EACCES when the instance folder is not a folder owned
// by this user and closed to everybody else (someone else may have created it
// first in the shared tmpfs).
[[nodiscard]] int ObjectPath(std::string_view name, ObjectKind kind, std::string* path);

}  // namespace trelun::platform
