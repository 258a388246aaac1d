#include "formats/redo_group_scan.h"

#include <algorithm>

#include "formats/redo_log_header.h"
#include "formats/redo_record.h"

namespace trelun::formats {

RedoScanEnd ScanRedoGroup(const RedoFileReader& read, const RedoScanRules& rules) {
  RedoScanEnd scan;
  scan.end = kRedoLogHeaderSize;
  int64_t previous = 0;
  constexpr int64_t kHead = sizeof(RedoRecordHead);
  while (scan.end + kHead <= rules.bound) {
    RedoRecordHead head{};
    if (int rc = read(scan.end, &head, sizeof head); rc != 0) {
      scan.read_error = rc;
      break;
    }
    const int64_t length = head.length;
    const int64_t stamp = head.stamp;  // a value: the packed head may sit at any address
    if (head.tag != kRedoRecordTag || length < kHead || scan.end + length > rules.bound) break;
    if (length > kHead) {
      uint32_t end_tag = 0;
      if (int rc = read(scan.end + length - 4, &end_tag, sizeof end_tag); rc != 0) {
        scan.read_error = rc;
        break;
      }
      if (end_tag != kRedoEndTag) break;
      if (rules.stamp_rule && scan.entries > 0 && stamp < previous && stamp < rules.start_stamp &&
          static_cast<uint64_t>(previous) - static_cast<uint64_t>(stamp) >= kStaleStampGap) {  // no overflow
        break;
      }
    }
    previous = stamp;
    scan.end_stamp = scan.entries == 0 ? stamp : std::max(scan.end_stamp, stamp);
    ++scan.entries;
    scan.end += length;
  }
  return scan;
}

}  // namespace trelun::formats
