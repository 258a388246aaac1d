// CREATE TABLE + DROP TABLE of a 10-column table with 2 keys on in-memory
// files (both CREATE phases, the drop's locks, storage release, record
// marks, compaction, the save and the descriptors), against the bare record
// work of the same sizes in the same run: AddSystemRecord of the table's
// record and its two key records, then DeleteSystemRecord of each and the
// compaction of their blocks. Each iteration runs kRounds of either.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "server/catalog/schema/drop_table.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/sql/tests/support/parsed_create_table.h"

namespace {

using namespace trelun;

constexpr int kRounds = 1000;

const char kStatement[] =
    "CREATE TABLE t (c0 INT NOT NULL, c1 BIGINT, c2 VARCHAR(64), c3 DECIMAL(12, 2), c4 DATETIME, c5 CHAR(8), "
    "c6 DOUBLE, c7 TEXT, c8 SMALLINT, c9 VARCHAR(200), PRIMARY KEY (c0), KEY (c2, c3))";

class Stand {
 public:
  Stand() : pristine_(scratch.bytes) { ok = scratch.setup_result == kOk && parsed.Parse(kStatement) == kOk; }
  bool Reset() {
    scratch.bytes = pristine_;
    scratch.files.objects.clear();
    scratch.files.indexes.clear();
    return scratch.Load() == kOk;
  }
  bool CreateAndDrop(int64_t stamp) {
    if (scratch.Create(parsed.call(stamp)) != kOk) return false;
    SchemaCall call;
    call.stamp = stamp;
    const DropTarget target{"t"};
    int32_t dropped = 0;
    return DropTables(scratch.services, call, &target, 1, &dropped) == kOk && dropped == 1;
  }
  // The sizes of the table's own records: its body and its two keys.
  int32_t BodyLength() {
    if (!Reset() || scratch.Create(parsed.call(0x100)) != kOk) return -1;
    const ObjectInfo* t = scratch.dictionary.FindObject("t", 0);
    int32_t offset = 0;
    uint8_t* block = nullptr;
    if (t == nullptr || scratch.blocks.ConvertDataID2Offset(t->m_nDataID, &offset, &block) != kOk) return -1;
    return LAYOUT_LOAD(block + offset, VariableRecordSlot, data_length);
  }

  testing::SchemaScratch scratch;
  testing::ParsedCreateTable parsed{0};
  bool ok = false;

 private:
  std::vector<uint8_t> pristine_;
};

void BM_CreateDropTable(benchmark::State& state) {
  Stand stand;
  if (!stand.ok) return state.SkipWithError("no stand");
  for (auto _ : state) {
    state.PauseTiming();
    const bool reset = stand.Reset();
    state.ResumeTiming();
    if (!reset) return state.SkipWithError("reset failed");
    for (int n = 0; n < kRounds; ++n) {
      if (!stand.CreateAndDrop(0x1000 + n)) return state.SkipWithError("create or drop failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_CreateDropTable)->Unit(benchmark::kMillisecond);

// One record added and deleted in a block of its kind, the block compacted.
bool RecordPair(Stand& stand, OBJECTID kind, std::span<const uint8_t> fixed, std::span<const uint8_t> variable,
                int64_t stamp) {
  const SystemFileImage image = stand.scratch.image();
  SystemBlockRef block;
  const int32_t bytes = SystemWriteSize(static_cast<int32_t>(fixed.size()), static_cast<int32_t>(variable.size()),
                                        RecordKindOf(kind).slot || !variable.empty());
  if (stand.scratch.blocks.GetSystemFreeBlock(stamp, kind, bytes, &block) != kOk || block.data == nullptr) return false;
  AddedRecord added;
  if (AddSystemRecord(image, block.data, fixed, variable, stamp, &added) != kOk) return false;
  if (DeleteSystemRecord(image, block.data, added.position, stamp) != kOk) return false;
  return stand.scratch.blocks.CompactSystemBlock(block.data, kind, stamp, false) == kOk;
}

void BM_RecordPairs(benchmark::State& state) {
  Stand stand;
  const int32_t body = stand.ok ? stand.BodyLength() : -1;
  if (body <= 0) return state.SkipWithError("no stand");
  const std::vector<uint8_t> slot(RecordKindOf(system_kind::kTables).record_size, 0);
  const std::vector<uint8_t> data(static_cast<size_t>(body), 'x');
  const std::vector<uint8_t> key(RecordKindOf(system_kind::kIndexes).record_size, 0);
  for (auto _ : state) {
    state.PauseTiming();
    const bool reset = stand.Reset();
    state.ResumeTiming();
    if (!reset) return state.SkipWithError("reset failed");
    for (int n = 0; n < kRounds; ++n) {
      const int64_t stamp = 0x1000 + n;
      if (!RecordPair(stand, system_kind::kTables, slot, data, stamp) ||
          !RecordPair(stand, system_kind::kIndexes, key, {}, stamp) ||
          !RecordPair(stand, system_kind::kIndexes, key, {}, stamp)) {
        return state.SkipWithError("record pair failed");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_RecordPairs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
