#include "formats/system_data_id.h"

#include "formats/layout_field.h"
#include "formats/system_file_kinds.h"

namespace trelun {
namespace {

// The record numbers of a block's fixed records, read in place.
class RecordNumbers {
 public:
  RecordNumbers(const uint8_t* block, int32_t size) : records_(block + kBlockRecordsOffset), size_(size) {}
  uint32_t At(int32_t position) const {
    return LoadUnaligned<uint32_t>(records_, static_cast<size_t>(position) * size_);
  }

 private:
  const uint8_t* records_;
  int32_t size_;
};

// Bisection between two positions already probed; lo < hi.
int32_t Bisect(const RecordNumbers& numbers, uint32_t record, int32_t lo, int32_t hi) {
  while (hi - lo >= 2) {
    int32_t mid = (lo + hi) / 2;
    uint32_t found = numbers.At(mid);
    if (found == record) return mid;
    if (record < found) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return -1;
}

int32_t SearchNumbered(const RecordNumbers& numbers, uint32_t record, int32_t count) {
  if (count == 0) return -1;
  int32_t last = count - 1;
  if (record < static_cast<uint32_t>(count)) {
    int32_t at = static_cast<int32_t>(record);
    uint32_t found = numbers.At(at);
    if (found == record) return at;
    if (found > record || found == 0) {
      if (numbers.At(0) == record) return 0;
      return Bisect(numbers, record, 0, at);
    }
    if (numbers.At(last) == record) return last;
    return Bisect(numbers, record, at, last);
  }
  if (numbers.At(0) == record) return 0;
  if (numbers.At(last) == record) return last;
  return Bisect(numbers, record, 0, last);
}

}  // namespace

int32_t FindRecordPosition(const uint8_t* block, uint32_t record, int32_t* position) {
  *position = 0;
  int64_t size = LAYOUT_LOAD(block, SystemBlockHead, record_size);
  int64_t count = LAYOUT_LOAD(block, SystemBlockHead, record_count);
  if (size < static_cast<int64_t>(sizeof(int32_t)) || count < 0 ||
      kBlockRecordsOffset + count * size > kSystemBlockSize) {
    return kBlockStructureDamaged;
  }
  int32_t found;
  if (LAYOUT_LOAD(block, SystemBlockHead, object_id) == system_kind::kDatabases) {
    found = record < count ? static_cast<int32_t>(record) : -1;
  } else {
    found = SearchNumbered(RecordNumbers(block, static_cast<int32_t>(size)), record, static_cast<int32_t>(count));
  }
  if (found < 0) return kDataIdRecordNotFound;
  *position = found;
  return kOk;
}

}  // namespace trelun
