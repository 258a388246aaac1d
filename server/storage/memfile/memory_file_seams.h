#pragma once
// What opening a memory data file needs from layers above storage, handed
// in when the file object is made: new stamps (the timestamp manager), the
// binding of directory entries to catalogue objects and their object
// managers (the catalogue), and the report of the file's free space (the
// system manager). Tests hand in fakes.
#include <cstddef>
#include <cstdint>

namespace trelun {

class ISessionHooks;
class IVirtualMemoryFile;
class IVirtualObjectManage;
class LockPair;

class IStampSource {
 public:
  virtual ~IStampSource() = default;
  virtual int64_t NewStamp() = 0;
};

// One used directory entry of a file being opened.
struct DirectoryBinding {
  IVirtualMemoryFile* file = nullptr;
  int32_t index = 0;
  int32_t object_id = 0;
  uint8_t kind = 0;
  uint8_t* entry = nullptr;  // the ObjectDirectoryEntry in the image
  uint8_t* base = nullptr;   // the mapping, for the entry's chain offsets
  size_t size = 0;
  LockPair* file_lock = nullptr;
};

class IObjectBinder {
 public:
  virtual ~IObjectBinder() = default;
  // Finds the entry's object, makes its object manager and lets it build its
  // block lists from the entry's chains. *known is false (and 0 returned)
  // when the catalogue has no such object. 4 when a companion entry's
  // object has no companion, 3 when memory is short, 6 for a damaged chain.
  [[nodiscard]] virtual int32_t BindEntry(const DirectoryBinding& binding, bool* known) = 0;
  // Forgets every binding made for the file: its opening failed or it closes.
  virtual void UnbindFile(IVirtualMemoryFile* file) = 0;
  // The file gave the object's blocks back (a drop, or with `truncated` an
  // emptying): its managers' block lists are emptied and, for an emptying,
  // no holder of the table keeps an insert block. Called under the file lock.
  virtual void ObjectBlocksReleased(IVirtualMemoryFile* /*file*/, int32_t /*object_id*/, bool /*truncated*/) {}
  // The object manager bound to the file's entry of that object and kind,
  // or null: a replay takes a block back from the table that holds it.
  virtual IVirtualObjectManage* ManagerOf(IVirtualMemoryFile* /*file*/, int32_t /*object_id*/, uint8_t /*kind*/) {
    return nullptr;
  }
};

class IFileSpaceListener {
 public:
  virtual ~IFileSpaceListener() = default;
  virtual void OnFileSpaceChange(int64_t free_bytes, uint8_t file_type) = 0;
};

struct MemoryFileServices {
  IStampSource* stamps = nullptr;
  IObjectBinder* binder = nullptr;
  IFileSpaceListener* space = nullptr;
  // Whether a scanning or waiting session may go on (null: always).
  ISessionHooks* sessions = nullptr;
};

}  // namespace trelun
