// DataID resolution in a compacted system-file block of 10,000 records,
// against std::lower_bound over a plain array of the same record numbers.
// After compaction the numbers no longer match positions, so nearly every
// lookup takes the bisection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "formats/system_data_id.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_compaction.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_walk.h"

namespace {

using namespace trelun;

constexpr int32_t kRecords = 10000;
constexpr int32_t kWritten = 12000;  // every sixth is deleted, leaving 10,000
constexpr size_t kLookups = 4096;

struct CompactedBlock {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kSystemFirstBlockOffset + kSystemBlockSize);
  SystemFileImage image{bytes.data(), bytes.size()};
  uint8_t* block = nullptr;
  int32_t block_number = 0;
  std::vector<uint32_t> numbers;  // the block's record numbers, ascending
  std::vector<uint32_t> lookups;  // live numbers in random order

  CompactedBlock() {
    WriteSystemFileGeometry(image, static_cast<int64_t>(bytes.size()), 1);
    SystemBlockRef ref;
    if (AllocateSystemBlock(image, system_kind::kGrants, 1, 1, &ref) != 0) return;
    block = ref.data;
    block_number = ref.number;
    std::vector<uint8_t> record(RecordKindOf(system_kind::kGrants).record_size);
    for (int32_t i = 0; i < kWritten; ++i) {
      AddedRecord added;
      if (AddSystemRecord(image, block, record, {}, 2, &added) != 0) return;
    }
    for (int32_t i = 0; i < kWritten; i += 6) (void)DeleteSystemRecord(image, block, i, 3);
    (void)CompactSystemBlock(image, block, system_kind::kGrants, 4, true, {});
    BlockRecords records(block);
    for (int32_t i = 0; i < records.count(); ++i) numbers.push_back(LoadUnaligned<uint32_t>(records.At(i), 0));
    std::mt19937 random(7);
    for (size_t i = 0; i < kLookups; ++i) lookups.push_back(numbers[random() % numbers.size()]);
  }
};

const CompactedBlock& Block() {
  static const CompactedBlock block;
  return block;
}

void BM_ResolveDataID(benchmark::State& state) {
  const CompactedBlock& b = Block();
  if (b.numbers.size() != kRecords) {
    state.SkipWithError("the compacted block does not hold 10,000 records");
    return;
  }
  uint8_t* block = b.block;
  auto find_block = [block](int32_t) { return block; };
  size_t i = 0;
  for (auto _ : state) {
    RecordLocation location;
    int32_t rc = ResolveDataID(MakeDataID(b.block_number, b.lookups[i++ & (kLookups - 1)]), find_block, &location);
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(location.position);
  }
}
BENCHMARK(BM_ResolveDataID);

void BM_LowerBoundBaseline(benchmark::State& state) {
  const CompactedBlock& b = Block();
  const std::vector<uint32_t>& numbers = b.numbers;
  size_t i = 0;
  for (auto _ : state) {
    auto at = std::lower_bound(numbers.begin(), numbers.end(), b.lookups[i++ & (kLookups - 1)]);
    benchmark::DoNotOptimize(at);
  }
}
BENCHMARK(BM_LowerBoundBaseline);

}  // namespace

BENCHMARK_MAIN();
