#include "tools/config/creation_journal.h"

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/folder_ops.h"

namespace trelun {
void CreationJournal::Undo(CreationEvents& events) {
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    int rc = 0;
    switch (step->kind) {
      case Kind::kFolder: rc = platform::RemoveFolder(step->path); break;
      case Kind::kFile: rc = platform::RemoveFile(step->path); break;
      case Kind::kReplaced: rc = platform::ReplaceFileContents(step->path, step->old_content); break;
    }
    // A file the failure never got to write is gone already.
    if (rc != 0 && !(rc == ENOENT && step->kind == Kind::kFile)) {
      events.Notify(CreationNotice{NoticeKey::kUndoFailed, step->path, rc});
    }
  }
  steps_.clear();
}

}  // namespace trelun
