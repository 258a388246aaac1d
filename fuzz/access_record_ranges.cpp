// Index access records of a statement document read into the key ranges
// of an index scan: record chains (loops included), part counts, codes,
// types, empty parts, text bounds named by arena handles, and prefix cuts
// of text that need not be UTF-8, all from outside input.
// Input: a byte of records (1 to 8), a byte of prefix lengths for key
// column 1, then per record: part count, scan flags, the index of the next
// record (0 none), and per part: code, value type, column, empty flag, and
// for each of the two bounds a type byte, 8 payload bytes, a length byte
// and, for a text, that many bytes (given an arena handle, or a handle
// from the input when the type byte's top bit is set).
//
// Invariants:
//  - Build returns (no crash, no read outside the arena under ASan);
//  - on kOk every range binds at most 9 key columns (none: the whole
//    index), and a text bound's bytes lie inside the arena's buffer;
//  - the same builder building again into the same ranges, after builds
//    of the other records of the input, gives what its first build gave
//    (the ranges are filled again in place: nothing of a build before may
//    stay behind).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/key_range_builder.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"

namespace trelun {
namespace {

// One bound as a build left it: the cell, and its text's bytes (the
// builder's pool is reused by the next build).
struct BoundCopy {
  ValueCell cell{};
  std::string text;
};

struct ConditionCopy {
  uint8_t kind = 0;
  uint8_t type = 0;
  bool pattern_continues = false;
  BoundCopy low;
  BoundCopy high;
};

BoundCopy CopyBound(const ValueCell& cell) {
  BoundCopy copy;
  copy.cell = cell;
  if (ValueCell::HoldsBuffer(cell.type) && cell.Text() != nullptr) copy.text.assign(cell.Text(), cell.length);
  return copy;
}

std::vector<std::vector<ConditionCopy>> CopyRanges(const std::vector<KeyScanRange>& ranges) {
  std::vector<std::vector<ConditionCopy>> copies;
  for (const KeyScanRange& range : ranges) {
    std::vector<ConditionCopy>& conditions = copies.emplace_back();
    // The direction rides along as a condition of kind 255.
    conditions.push_back(ConditionCopy{255, static_cast<uint8_t>(range.backward ? 1 : 0), false, {}, {}});
    for (int32_t i = 0; i < range.list.count; ++i) {
      const KeyCondition& c = range.list.items[i];
      conditions.push_back(ConditionCopy{c.kind, c.type, c.pattern_continues, CopyBound(c.low), CopyBound(c.high)});
    }
  }
  return copies;
}

// A cell is its 28 bytes (no padding), but for a text's place, which is
// the pool's.
bool SameBound(const BoundCopy& a, const BoundCopy& b) {
  if (a.cell.type != b.cell.type) return false;
  if (ValueCell::HoldsBuffer(a.cell.type)) return a.cell.length == b.cell.length && a.text == b.text;
  return std::memcmp(&a.cell, &b.cell, sizeof(ValueCell)) == 0;
}

bool SameRanges(const std::vector<std::vector<ConditionCopy>>& a, const std::vector<std::vector<ConditionCopy>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t r = 0; r < a.size(); ++r) {
    if (a[r].size() != b[r].size()) return false;
    for (size_t i = 0; i < a[r].size(); ++i) {
      const ConditionCopy& x = a[r][i];
      const ConditionCopy& y = b[r][i];
      if (x.kind != y.kind || x.type != y.type || x.pattern_continues != y.pattern_continues) return false;
      if (x.kind != 255 && (!SameBound(x.low, y.low) || !SameBound(x.high, y.high))) return false;
    }
  }
  return true;
}

}  // namespace

namespace {

constexpr uint8_t kCodes[] = {7, 19, 20, 22, 23, 24, 25, 27, 28, 29, 30, 0, 99};

ValueCell ReadBound(fuzz::FuzzInput& in, CServiceBson& arena) {
  ValueCell cell{};
  const uint8_t type = in.Byte();
  cell.type = static_cast<ValueType>(type & 0x7F);
  const uint64_t payload = in.Number<uint64_t>();
  std::memcpy(cell.payload, &payload, sizeof payload);
  if (!ValueCell::HoldsBuffer(cell.type)) return cell;
  const uint8_t length = in.Byte();
  cell.length = length;
  cell.StoreText(reinterpret_cast<const char*>(uintptr_t{0xBAD0}));  // never to be followed
  if ((type & 0x80) != 0) {
    cell.capacity = static_cast<uint32_t>(payload);  // a handle from the input
    return cell;
  }
  uint8_t* text = nullptr;
  uint32_t handle = 0;
  if (AllocRecord(arena, length == 0 ? 1 : length, text, handle) != 0) return cell;
  for (uint8_t i = 0; i < length; ++i) text[i] = in.Byte();
  cell.capacity = handle;
  return cell;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput in(data, size);
  static std::vector<uint8_t> buffer(0x100000);
  CServiceBson arena;
  FUZZ_CHECK(arena.AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0) == 0);
  uint8_t* head = nullptr;
  uint32_t head_offset = 0;
  FUZZ_CHECK(AllocRecord(arena, 88, head, head_offset) == 0);

  const uint32_t count = 1 + in.Byte() % 8;
  const uint16_t prefix[10] = {0, static_cast<uint16_t>(in.Byte() % 6)};
  struct Pending {
    IndexAccessRecord record{};
    std::vector<KeyRange> parts;
    uint32_t next_index = 0;
  };
  std::vector<Pending> records(count);
  for (Pending& pending : records) {
    const uint32_t parts = in.Byte() % 11;
    pending.record.scan_flags = in.Byte();
    pending.next_index = in.Byte() % (count + 1);
    for (uint32_t p = 0; p < parts; ++p) {
      KeyRange part{};
      part.code = kCodes[in.Byte() % sizeof kCodes];
      part.value_type = in.Byte();
      part.column = in.Byte() % 12;
      part.empty = in.Byte() & 1;
      part.low = ReadBound(in, arena);
      part.high = ReadBound(in, arena);
      pending.parts.push_back(part);
    }
    pending.record.part_count = static_cast<uint8_t>(pending.parts.size());
  }
  // Records first, then their links, since a link may name a later one.
  std::vector<uint32_t> handles;
  for (const Pending& pending : records) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    FUZZ_CHECK(AllocRecord(arena, IndexAccessRecordSize(pending.record.part_count), place, handle) == 0);
    handles.push_back(handle);
  }
  for (size_t r = 0; r < records.size(); ++r) {
    IndexAccessRecord record = records[r].record;
    record.next = records[r].next_index == 0 ? 0 : handles[records[r].next_index - 1];
    uint8_t* place = arena.ConvertOffset2Addr(handles[r]);
    FUZZ_CHECK(place != nullptr);
    StoreRecord(place, record);
    for (size_t p = 0; p < records[r].parts.size(); ++p) {
      StoreRecord(place + KeyRangeOffset(static_cast<uint32_t>(p)), records[r].parts[p]);
    }
  }

  ExprEvaluator evaluator;
  evaluator.arena = &arena;
  KeyRangeBuilder builder(evaluator, prefix);
  std::vector<KeyScanRange> ranges;
  if (builder.Build(handles[0], ranges) != kOk) return 0;
  const auto* low_end = reinterpret_cast<const char*>(buffer.data());
  const char* high_end = low_end + buffer.size();
  for (const KeyScanRange& range : ranges) {
    FUZZ_CHECK(range.list.count >= 0 && range.list.count <= kMaxKeyConditions);
    for (int32_t i = 0; i < range.list.count; ++i) {
      for (const ValueCell* bound : {&range.list.items[i].low, &range.list.items[i].high}) {
        if (!ValueCell::HoldsBuffer(bound->type) || bound->length == 0) continue;
        const char* text = bound->Text();
        // Text cut to a prefix may live in the builder's pool instead.
        if (text >= low_end && text < high_end) FUZZ_CHECK(text + bound->length <= high_end);
      }
    }
  }
  const auto first = CopyRanges(ranges);
  for (size_t k = 1; k < handles.size(); ++k) (void)builder.Build(handles[k], ranges);
  FUZZ_CHECK(builder.Build(handles[0], ranges) == kOk);
  FUZZ_CHECK(SameRanges(CopyRanges(ranges), first));
  return 0;
}
