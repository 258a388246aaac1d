// Changes bytes of a small system file's object, table, index, view, sequence and foreign-key blocks
// with the input and runs the dictionary's start-up load over it (with the
// upgrade of stored expressions). The load must end in 0 or an error code
// and never touch a byte outside the image. The input is a list of patches
// of 4 bytes each: a block byte (0 objects, 1 tables, 2 indexes, 3 views,
// 4 sequences, 5 foreign keys, by its value modulo 6), a 16-bit little-endian offset into the block's first or
// last 32 KiB (the top bit chooses), and the byte stored there.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <vector>

#include "core/log/trace.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/catalog/dictionary/view_definition.h"
#include "server/catalog/tests/dictionary_load/sample_image.h"
#include "support/dropped_log.h"
#include "support/fuzz_check.h"

namespace {

using namespace trelun;

const testing::SampleImage& Pristine() {
  fuzz::DropTraceMessages();
  static const auto* sample = new testing::SampleImage(testing::BuildSampleImage());
  return *sample;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const testing::SampleImage& sample = Pristine();
  std::vector<uint8_t> bytes = sample.bytes;
  const int64_t blocks[] = {sample.objects, sample.tables, sample.indexes, sample.views, sample.sequences,
                            sample.foreign_keys};
  for (size_t at = 0; at + 4 <= size; at += 4) {
    const int64_t block = blocks[data[at] % 6];
    const uint16_t offset = static_cast<uint16_t>(data[at + 1] | (data[at + 2] << 8));
    const int64_t place = (offset & 0x8000) != 0 ? block + 0x40000 - 0x8000 + (offset & 0x7FFF) : block + offset;
    bytes[place] = data[at + 3];
  }
  CDictionaryManage dictionary;
  testing::SampleUpgrade upgrade;
  const int32_t rc = dictionary.LoadDictionary(SystemFileImage(bytes.data(), bytes.size()), nullptr, &upgrade);
  FUZZ_CHECK(rc >= 0, std::fprintf(stderr, "the load gave %d\n", rc));
  // A loaded view's text is read as SHOW CREATE VIEW reads it.
  if (const ObjectInfo* view = dictionary.FindObjectByID(500); rc == 0 && view != nullptr) {
    (void)ViewColumnListWritten(view->m_pView);
    (void)ViewSelectText(view->m_pView).size();
  }
  // A loaded sequence goes on from its stored value.
  if (const DatabaseInfo* database = dictionary.GetDatabase(0); rc == 0 && database != nullptr) {
    if (const auto* sequence = static_cast<const SequenceInfo*>(database->m_mapSequences.Find("S"))) {
      FUZZ_CHECK(sequence->m_nCurrentValue == sequence->m_nStoredValue && sequence->m_bExhausted == 0,
                 std::fprintf(stderr, "sequence loaded at %lld of %lld\n", static_cast<long long>(sequence->m_nCurrentValue),
                              static_cast<long long>(sequence->m_nStoredValue)));
    }
  }
  dictionary.ClearDictionary();
  DrainRetired();
  return 0;
}
