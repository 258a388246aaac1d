/*
 * Reads redo group files from a folder through one platform file and forwards the drain wait to a
 * callback.
 */
#include "server/storage/transaction/redo_group_source.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace trelun {

RedoFolderSource::RedoFolderSource(std::string folder, std::function<void()> drained)
    : folder_(std::move(folder)), drained_(std::move(drained)) {}

int RedoFolderSource::Open(int32_t index) {
  // Plain concatenation: folder "data/" and index 2 give "data/Redo2.log".
  return file_.Open(folder_ + "Redo" + std::to_string(index) + ".log", platform::FileAccess::kReadOnly);
}

int RedoFolderSource::Read(int64_t offset, void* buffer, size_t size) {
  // The cast below would turn a negative offset into a huge one.
  if (offset < 0) return EINVAL;
  return file_.ReadAt(static_cast<uint64_t>(offset), buffer, size);
}

void RedoFolderSource::WaitDrained() {
  if (drained_) drained_();
}

void RedoFolderSource::Pause(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace trelun
