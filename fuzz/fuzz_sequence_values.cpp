// CREATE SEQUENCE from a definition record as a statement document carries
// it (any bytes: the native protocol hands them in), then NEXTVALs, a
// start from the last saved file in the middle, and more NEXTVALs, in an
// in-memory system file. Input: the 68-byte definition, then one byte: how
// many values to take before the start and after it.
//
// Invariants:
//  - a refused definition leaves the system file as it was;
//  - every value lies within [minimum, maximum] as stored;
//  - a sequence that does not cycle never hands out a value twice, before
//    or after the start, and its values move in the increment's direction;
//  - once a NEXTVAL is refused as used up, the next one is too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "server/catalog/schema/sequences.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "support/fuzz_check.h"

namespace trelun {
namespace {

// The disk: the image as it was at the last save.
class DiskSave final : public SystemFileSave {
 public:
  explicit DiskSave(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int32_t SaveSystemFile() override {
    disk = bytes_;
    return kOk;
  }
  std::vector<uint8_t>& bytes_;
  std::vector<uint8_t> disk;
};

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size < sizeof(SequenceDefinition) + 1) return 0;
  static testing::SchemaScratch scratch;
  static const std::vector<uint8_t> pristine = scratch.bytes;
  static DiskSave disk(scratch.bytes);
  if (scratch.setup_result != kOk) return 0;
  scratch.bytes = pristine;
  disk.disk = pristine;
  scratch.services.save = &disk;
  FUZZ_CHECK(scratch.Load() == kOk);

  SequenceDefinition definition;
  std::memcpy(&definition, data, sizeof definition);
  const int takes = data[sizeof definition] & 0x3F;
  SchemaCall call;
  call.stamp = 0x600;
  if (CreateSequence(scratch.services, call, definition) != kOk) {
    FUZZ_CHECK(scratch.bytes == pristine);
    return 0;
  }
  char name[33] = {};
  std::memcpy(name, definition.name, sizeof definition.name);
  const int64_t minimum = definition.min_value;
  const int64_t maximum = definition.max_value == 0 ? INT64_MAX : definition.max_value;
  const bool cycle = definition.cycle != 0;
  std::set<int64_t> seen;
  bool used_up = false;
  int64_t last = 0;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < takes; ++i) {
      int64_t value = 0;
      const int32_t rc = NextSequenceValue(scratch.services, nullptr, 0, name, 0x601, value);
      if (used_up) FUZZ_CHECK(rc == kSequenceAtMaximum);
      if (rc == kSequenceAtMaximum) {
        used_up = true;
        continue;
      }
      FUZZ_CHECK(rc == kOk);
      FUZZ_CHECK(value >= minimum && value <= maximum);
      if (!cycle) {
        FUZZ_CHECK(seen.insert(value).second);
        if (!seen.empty() && seen.size() > 1) FUZZ_CHECK(definition.increment_by > 0 ? value > last : value < last);
      }
      last = value;
    }
    // Both services killed: what the disk holds is loaded again.
    scratch.bytes = disk.disk;
    FUZZ_CHECK(scratch.Load() == kOk);
  }
  return 0;
}
