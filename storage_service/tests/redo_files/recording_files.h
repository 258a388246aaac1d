#pragma once
// A redo file layer in memory that records every write and sync, and the
// durable count a status block showed at each, and fails any on demand.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/redo_log_header.h"
#include "formats/status_block_view.h"
#include "storage_service/redo/redo_file_layer.h"

namespace trelun::storage_service::testing {

using formats::RedoLogHeader;

// Files in memory; every operation is recorded, and any one can be made to
// fail.
// Packed header fields are compared as values (+field), never bound to a
// reference at an odd address.
class RecordingFiles : public RedoFileLayer {
 public:
  int Open(int32_t index, const std::string&, bool create) override {
    if (!create && files_.count(index) == 0) return ENOENT;
    files_[index];
    return 0;
  }
  int ReadAt(int32_t index, uint64_t offset, void* buffer, size_t size) override {
    const std::string& file = files_[index];
    if (offset + size > file.size()) return ENODATA;
    std::memcpy(buffer, file.data() + offset, size);
    return 0;
  }
  int WriteAt(int32_t index, uint64_t offset, const void* data, size_t size) override {
    ops.push_back("write " + std::to_string(index) + " @" + std::to_string(offset) + " +" + std::to_string(size));
    durable_seen.push_back(watched.valid() ? watched.RedoDurableBytes() : 0);
    if (during_next_write) std::exchange(during_next_write, nullptr)();
    if (fail_writes > 0) {
      --fail_writes;
      return EIO;
    }
    if (bytes_until_kill >= 0) {
      // The process dies inside this write: a prefix of it reaches the
      // file, nothing after it.
      if (static_cast<int64_t>(size) > bytes_until_kill) {
        size = static_cast<size_t>(bytes_until_kill);
        bytes_until_kill = 0;
        killed = true;
      } else {
        bytes_until_kill -= static_cast<int64_t>(size);
      }
    }
    if (killed && size == 0) return EIO;
    std::string& file = files_[index];
    if (file.size() < offset + size) file.resize(offset + size);
    std::memcpy(file.data() + offset, data, size);
    return killed ? EIO : 0;
  }
  int SyncData(int32_t index) override {
    ops.push_back("sync " + std::to_string(index));
    durable_seen.push_back(watched.valid() ? watched.RedoDurableBytes() : 0);
    if (fail_syncs > 0) {
      --fail_syncs;
      return EIO;
    }
    return 0;
  }
  int Size(int32_t index, uint64_t* size) override {
    *size = files_[index].size();
    return 0;
  }
  RedoLogHeader Header(int32_t index) {
    RedoLogHeader header{};
    std::memcpy(&header, files_[index].data(), sizeof header);
    return header;
  }
  std::string& file(int32_t index) { return files_[index]; }

  // Run once inside the next write: what other processes do meanwhile.
  std::function<void()> during_next_write;
  std::vector<std::string> ops;
  // The durable count of `watched` when each operation began.
  std::vector<uint64_t> durable_seen;
  formats::StatusBlockView watched;
  // Atomic: a test may change them while a writer thread runs.
  std::atomic<int> fail_writes{0};
  std::atomic<int> fail_syncs{0};
  // At or above 0: the writes reach the files for this many more bytes,
  // then the process is taken for killed and no write reaches them.
  int64_t bytes_until_kill = -1;
  bool killed = false;

 private:
  std::map<int32_t, std::string> files_;
};

}  // namespace trelun::storage_service::testing
