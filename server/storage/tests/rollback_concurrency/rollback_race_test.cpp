// Writers wrap a small zone many times while readers resolve the images
// the writers published: every read gives the exact bytes of its image or
// says it is gone (1153 beyond reach, 1154 overwritten).
#include <random>
#include <thread>

#include "server/storage/tests/support/rollback_fixture.h"

namespace trelun::testing {
namespace {

constexpr int kWriters = 3;
constexpr int kReaders = 3;
constexpr int kSlots = 64;  // published ids per writer
// Writers go on until the readers have resolved this many reads.
constexpr int64_t kReads = 3000;

// The bytes of an image follow from its row and version, so a reader can
// tell them from any other image's.
std::string Pattern(int64_t row, int64_t version) {
  // Unsigned: versions are stamps near the top of the range, and the
  // pattern wants their low bits, not an overflow.
  const uint64_t r = static_cast<uint64_t>(row);
  const uint64_t v = static_cast<uint64_t>(version);
  const size_t length = 8 + static_cast<size_t>((r * 31 + v) % 200);
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((r * 7 + v * 13 + i) & 0xFF);
  return bytes;
}

class RollbackRaceTest : public RollbackFixture {};

TEST_F(RollbackRaceTest, ReadersGetTheirImageOrHearItIsGone) {
  ASSERT_EQ(CreateZone(16 * 1024), 0);
  std::atomic<int64_t> published[kWriters][kSlots] = {};
  std::atomic<bool> stop{false};
  std::atomic<int64_t> exact{0};
  std::atomic<int64_t> gone{0};
  std::atomic<int64_t> wrong{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    Actor& writer = NewActor(kBaseStamp + 1000 + w, 0, INT64_MAX);
    threads.emplace_back([&, w] {
      for (int64_t n = 1; exact.load() + gone.load() < kReads && n < 20'000'000; ++n) {
        const int64_t row = (int64_t{w + 1} << 32) | (n % kSlots + 1);
        const int64_t version = kBaseStamp + n;
        const int64_t id = Save(writer, row, version, 0, Pattern(row, version));
        if (id != 0) published[w][n % kSlots].store(id, std::memory_order_release);
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::mt19937 random(r);
      RollbackReader reader;
      reader.check_value = 7;
      while (!stop.load(std::memory_order_acquire)) {
        const int64_t id = published[random() % kWriters][random() % kSlots].load(std::memory_order_acquire);
        if (id == 0) continue;
        const uint8_t* data = nullptr;
        int32_t length = 0;
        int64_t row = 0;
        const int32_t rc = zone_->ReadRollBackImage(id, reader, &data, &length, &row);
        if (rc == 0) {
          const bool same = Text(data, length) == Pattern(row, reader.version_stamp);
          (same ? exact : wrong).fetch_add(1);
        } else if (rc == kRollbackTimestampFailed || rc == kSnapshotTooOld) {
          gone.fetch_add(1);
        } else {
          wrong.fetch_add(1);
        }
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  stop.store(true, std::memory_order_release);
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(exact.load(), 0);
  RecordProperty("exact", static_cast<int>(exact.load()));
  RecordProperty("gone", static_cast<int>(gone.load()));
}

}  // namespace
}  // namespace trelun::testing
