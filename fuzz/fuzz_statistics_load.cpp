// Stored column statistics damaged, then read: the reader of their data and
// the start-up load of a kind-15 block. A table (id INT, name VARCHAR(300),
// note VARCHAR(20)) has a record of valid statistics in an in-memory system
// file; the input patches it.
//
// Input: byte 0 picks the target (even: the data alone, read by
// ReadStatisticsData; odd: the record's pieces to the block's end and, for
// offsets with bit 0x4000, its slot, read by the start-up load); the rest
// are patches of 3 bytes each, a 16-bit offset (its low 14 bits taken
// modulo the patched length) and the byte to put there, or, when the
// offset's top bit is set, a 32-bit value made of it, for lengths and
// offsets.
//
// Invariants:
//  - nothing is read outside the data or the block (the sanitizers);
//  - the load never fails for a damaged record: it passes it over;
//  - statistics that read back write the same data they were read from
//    again, and that data reads back as the same statistics.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "server/catalog/dictionary/descriptor_release.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/statistics_data.h"
#include "server/catalog/schema/statistics_records.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/catalog/tests/support/statistics_samples.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "support/fuzz_check.h"

namespace trelun {
namespace {

struct Stand {
  testing::SchemaScratch scratch;
  std::vector<uint8_t> pristine;
  std::vector<uint8_t> data;  // the record's data as written
  uint64_t record = 0;
  bool ready = false;

  Stand() {
    // As the server does at start: the dictionary frees the statistics it loaded.
    DescriptorReleases releases = GetDescriptorReleases();
    releases.statistics = &FreeTableStatistics;
    SetDescriptorReleases(releases);
    testing::ParsedCreateTable parsed(0);
    if (scratch.setup_result != kOk) return;
    if (parsed.Parse("CREATE TABLE t (id INT, name VARCHAR(300), note VARCHAR(20))") != kOk) return;
    if (scratch.Create(parsed.call(0x2000)) != kOk) return;
    ObjectInfo* table = Table();
    if (table == nullptr) return;
    const size_t slots = table->m_nFieldArraySize > table->m_nFieldNum ? table->m_nFieldArraySize : table->m_nFieldNum;
    testing::OwnedStatistics stats = testing::SampleStatistics(slots, 6, 260);
    data.resize(StatisticsDataSize(*stats));
    if (SerializeStatisticsData(*table, *stats, data) != kOk) return;
    if (StoreTableStatistics(scratch.services, 0x3000, *table, *stats) != kOk) return;
    record = stats->record_id;
    pristine = scratch.bytes;
    ready = true;
  }
  ObjectInfo* Table() { return scratch.dictionary.FindObject("t", 0); }
};

// Patches `target`, or, for offsets with bit 0x4000 set, `second`.
void ApplyPatches(std::span<const uint8_t> patches, std::span<uint8_t> first, std::span<uint8_t> second = {}) {
  for (size_t k = 0; k + 3 <= patches.size(); k += 3) {
    const uint16_t where = LoadUnaligned<uint16_t>(patches.data(), k);
    const std::span<uint8_t> target = (where & 0x4000) != 0 && !second.empty() ? second : first;
    if (target.empty()) continue;
    const size_t at = (where & 0x3FFF) % target.size();
    if ((where & 0x8000) != 0 && at + 4 <= target.size()) {
      const uint32_t value = 0x01010101u * patches[k + 2];
      StoreUnaligned<uint32_t>(target.data(), at, patches[k + 2] == 0xAB ? 0x7FFFFFF0u : value);
    } else {
      target[at] = patches[k + 2];
    }
  }
}

// What read back writes the same bytes and reads back the same again.
void CheckRoundTrip(const ObjectInfo& table, const TableStatistics& stats) {
  std::vector<uint8_t> again(StatisticsDataSize(stats));
  FUZZ_CHECK(SerializeStatisticsData(table, stats, again) == kOk);
  TableStatistics* second = nullptr;
  FUZZ_CHECK(ReadStatisticsData(table, again, stats.record_id, &second) == kOk);
  FUZZ_CHECK(SameStatistics(stats, *second));
  FreeTableStatistics(second);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  using namespace trelun;
  static Stand stand;
  if (!stand.ready || size == 0) return 0;
  const std::span<const uint8_t> patches(input + 1, size - 1);
  stand.scratch.bytes = stand.pristine;
  if ((input[0] & 1) == 0) {
    FUZZ_CHECK(stand.scratch.Load() == kOk);
    std::vector<uint8_t> data = stand.data;
    ApplyPatches(patches, data);
    TableStatistics* read = nullptr;
    const int32_t rc = ReadStatisticsData(*stand.Table(), data, 1, &read);
    FUZZ_CHECK((rc == kOk) == (read != nullptr));
    if (read != nullptr) {
      CheckRoundTrip(*stand.Table(), *read);
      FreeTableStatistics(read);
    }
    return 0;
  }
  int32_t offset = 0;
  uint8_t* block = nullptr;
  FUZZ_CHECK(stand.scratch.Load() == kOk);
  FUZZ_CHECK(stand.scratch.blocks.ConvertDataID2Offset(stand.record, &offset, &block) == kOk);
  const int32_t piece = LAYOUT_LOAD(block + offset, VariableRecordSlot, first_piece);
  ApplyPatches(patches, {block + piece, static_cast<size_t>(kSystemBlockSize - piece)},
               {block + offset, sizeof(VariableRecordSlot)});
  FUZZ_CHECK(stand.scratch.Load() == kOk);
  if (const TableStatistics* loaded = stand.Table()->m_pStatistics) CheckRoundTrip(*stand.Table(), *loaded);
  return 0;
}
