// Changed bytes in object, table and index blocks: every load ends in 0 or
// an error code, never a read outside the image (run under the sanitizers).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/dictionary_manage.h"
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

TEST(DamagedLoad, ChangedBytesEndInACode) {
  const SampleImage sample = BuildSampleImage();
  std::mt19937 random(2024);
  CapturedCodes quiet;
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
    const int32_t rc = LoadImage(bytes);
    EXPECT_GE(rc, 0) << round;
  }
}

}  // namespace
}  // namespace trelun::testing
