#pragma once
// Where the valid entries of a redo group file end, by the rule every
// reader shares: from offset 50, entry after entry, the data ends at a head
// whose length is below 24 or whose tag is wrong, at an entry that would
// reach past the bound, and at an entry longer than 24 bytes whose last
// four bytes are not the end tag. The repair of an open group adds the
// stamp rule: a data entry whose stamp lies below both the previous entry's
// and the group's start stamp, by at least kStaleStampGap below the
// previous one, is a remnant of an earlier fill and ends the data.
#include <cstdint>
#include <functional>

namespace trelun::formats {

inline constexpr int64_t kStaleStampGap = 200000000;

struct RedoScanRules {
  int64_t bound = 0;         // no entry reaches past this offset (the file's length)
  bool stamp_rule = false;   // the repair's rule
  int64_t start_stamp = 0;   // the group header's start stamp
};

struct RedoScanEnd {
  int64_t end = 0;           // offset after the last valid entry (50 when none)
  int64_t end_stamp = 0;     // highest stamp of the valid entries (0 when none)
  int32_t entries = 0;
  int read_error = 0;        // the errno of a failed read; the scan stopped there
};

// Reads size bytes at offset into buffer: 0 or an errno value.
using RedoFileReader = std::function<int(int64_t offset, void* buffer, size_t size)>;

RedoScanEnd ScanRedoGroup(const RedoFileReader& read, const RedoScanRules& rules);

}  // namespace trelun::formats
