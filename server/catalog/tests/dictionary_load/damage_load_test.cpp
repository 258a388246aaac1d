// Changed bytes in object, table and index blocks. Each targeted change
// gives the code its damage calls for; random changes end in success or in
// one of those codes, the refusal logged, and never read outside the image
// (run under the sanitizers).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <set>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/load/object_record.h"
#include "server/catalog/tests/dictionary_load/load_stand.h"
#include "server/catalog/tests/dictionary_load/sample_image.h"

namespace trelun::testing {
namespace {

int32_t LoadImage(std::vector<uint8_t>& bytes) {
  CDictionaryManage dictionary;
  SampleUpgrade upgrade;
  const int32_t rc = dictionary.LoadDictionary(SystemFileImage(bytes.data(), bytes.size()), nullptr, &upgrade);
  dictionary.ClearDictionary();
  DrainRetired();
  return rc;
}

// The fixed part of a block's record, and the data of that record's first
// piece (object and table records keep their data in pieces).
uint8_t* Record(std::vector<uint8_t>& bytes, int64_t block, int32_t position) {
  uint8_t* head = bytes.data() + block;
  return head + kBlockRecordsOffset + position * LAYOUT_LOAD(head, SystemBlockHead, record_size);
}
uint8_t* RecordData(std::vector<uint8_t>& bytes, int64_t block, int32_t position) {
  const int32_t piece = LAYOUT_LOAD(Record(bytes, block, position), VariableRecordSlot, first_piece);
  return bytes.data() + block + piece + sizeof(RecordPieceHead);
}

TEST(DamagedLoad, SampleLoadsWhole) {
  SampleImage sample = BuildSampleImage();
  CDictionaryManage dictionary;
  SampleUpgrade upgrade;
  ASSERT_EQ(dictionary.LoadDictionary(SystemFileImage(sample.bytes.data(), sample.bytes.size()), nullptr, &upgrade),
            kOk);
  EXPECT_NE(dictionary.FindObjectByID(300), nullptr);
  EXPECT_NE(dictionary.FindIndexByID(401), nullptr);
  EXPECT_NE(dictionary.FindIndexByID(402), nullptr);
  dictionary.ClearDictionary();
  DrainRetired();
}

TEST(DamagedLoad, EachDamageGivesItsCode) {
  using Damage = void (*)(SampleImage&);
  const struct {
    const char* what;
    Damage damage;
    int32_t code;
  } cases[] = {
      {"object block of another kind",
       [](SampleImage& s) {
         LAYOUT_STORE(s.bytes.data() + s.objects, SystemBlockHead, object_id, int32_t{system_kind::kIndexes});
       },
       kObjectMapIdIncorrect},
      {"table block of another record size",
       [](SampleImage& s) {
         uint8_t* head = s.bytes.data() + s.tables;
         LAYOUT_STORE(head, SystemBlockHead, record_size, LAYOUT_LOAD(head, SystemBlockHead, record_size) + 8);
       },
       kBlockDataStructSizeMismatch},
      {"object column out of its place",
       [](SampleImage& s) {
         RecordData(s.bytes, s.objects, 0)[sizeof(ObjectRecordHead) + offsetof(ObjectColumnEntry, column_no)] = 2;
       },
       kObjectFieldNumberIncorrect},
      {"object column count no descriptor holds",
       [](SampleImage& s) { RecordData(s.bytes, s.objects, 0)[offsetof(ObjectRecordHead, column_count)] = 255; },
       kBlockDataStructSizeMismatch},
      // The second object has one column.
      {"object columns past the end of the record",
       [](SampleImage& s) { RecordData(s.bytes, s.objects, 1)[offsetof(ObjectRecordHead, column_count)] = 200; },
       kFailed},
      {"table record whose piece lies outside the block",
       [](SampleImage& s) {
         LAYOUT_STORE(Record(s.bytes, s.tables, 0), VariableRecordSlot, first_piece, int32_t{0x40000 - 4});
       },
       kBlockDataStructSizeMismatch},
      {"index extension outside the block",
       [](SampleImage& s) {
         LAYOUT_STORE(Record(s.bytes, s.indexes, 1), IndexRecord, extension, int32_t{0x40000 + 16});
       },
       kBlockDataStructSizeMismatch},
  };
  for (const auto& c : cases) {
    SampleImage sample = BuildSampleImage();
    c.damage(sample);
    CapturedCodes log;
    EXPECT_EQ(LoadImage(sample.bytes), c.code) << c.what;
    EXPECT_FALSE(log.codes.empty()) << c.what << ": the refusal is not logged";
  }
}

TEST(DamagedLoad, ChangedBytesEndInSuccessOrADamageCode) {
  const std::set<int32_t> damage_codes = {kBlockDataStructSizeMismatch, kObjectMapIdIncorrect,
                                          kObjectFieldNumberIncorrect, kFailed};
  const SampleImage sample = BuildSampleImage();
  std::mt19937 random(2024);
  CapturedCodes log;
  // One buffer, set back to the sample every round: a fresh copy of the
  // image each round costs more than the load under the sanitizers.
  std::vector<uint8_t> bytes(sample.bytes.size());
  for (int round = 0; round < 600; ++round) {
    std::memcpy(bytes.data(), sample.bytes.data(), bytes.size());
    const int64_t blocks[] = {sample.objects, sample.tables, sample.indexes};
    const int64_t block = blocks[round % 3];
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      // Mostly the used ends of the block: head and records at the start,
      // pieces at the end.
      const uint32_t spot = random() % 2048;
      const int64_t at = block + (spot < 1024 ? spot : 0x40000 - 2048 + spot);
      bytes[at] = static_cast<uint8_t>(random());
    }
    log.codes.clear();
    const int32_t rc = LoadImage(bytes);
    if (rc == kOk) continue;
    EXPECT_EQ(damage_codes.count(rc), 1u) << "round " << round << " gave " << rc;
    EXPECT_FALSE(log.codes.empty()) << "round " << round << ": the refusal is not logged";
  }
}

}  // namespace
}  // namespace trelun::testing
