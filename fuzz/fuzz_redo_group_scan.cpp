// The scan that finds the end of a redo group's valid entries, over group
// file bytes that a crash, a disk fault or another writer left: it must read
// only inside the file, end between the header and the file's end, and give
// the same end however the file is cut behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/redo_group_scan.h"
#include "formats/redo_log_header.h"

namespace {

using namespace trelun;

formats::RedoScanEnd Scan(const uint8_t* data, size_t size, bool stamp_rule, int64_t bound) {
  formats::RedoLogHeader header{};
  std::memcpy(&header, data, size < sizeof header ? size : sizeof header);
  return formats::ScanRedoGroup(
      [&](int64_t offset, void* buffer, size_t bytes) {
        if (offset < 0 || static_cast<uint64_t>(offset) + bytes > size) std::abort();  // read outside the bound
        std::memcpy(buffer, data + offset, bytes);
        return 0;
      },
      formats::RedoScanRules{bound, stamp_rule, header.start_stamp});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  formats::RedoLogHeader read{};
  std::memcpy(&read, data, size < sizeof read ? size : sizeof read);
  for (uint16_t database_id : {read.database_id, static_cast<uint16_t>(read.database_id + 1)}) {
    const std::string fault = formats::RedoLogHeaderFault(read, database_id);
    if (fault.empty() != formats::RedoLogHeaderUsable(read, database_id)) std::abort();
  }
  const auto bound = static_cast<int64_t>(size);
  for (bool stamp_rule : {false, true}) {
    const formats::RedoScanEnd scan = Scan(data, size, stamp_rule, bound);
    if (scan.read_error != 0 || scan.end < formats::kRedoLogHeaderSize) std::abort();
    if (scan.entries > 0 && scan.end > bound) std::abort();
    // Cut right behind the valid data, the file gives the same end.
    if (scan.entries > 0) {
      const formats::RedoScanEnd cut = Scan(data, static_cast<size_t>(scan.end), stamp_rule, scan.end);
      if (cut.end != scan.end || cut.entries != scan.entries || cut.end_stamp != scan.end_stamp) std::abort();
    }
  }
  return 0;
}
