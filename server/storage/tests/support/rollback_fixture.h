#pragma once
// A rollback zone in real shared memory, created as the persistence service
// creates it, a system-file header that names a temporary database folder
// for the spill file, and transactions whose snapshots the tests set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/tests/support/test_files.h"
#include "formats/rollback_zone.h"
#include "formats/system_file.h"
#include "formats/system_file_image.h"
#include "platform/shared_memory.h"
#include "server/storage/transaction/rollback_zone.h"
#include "server/storage/transaction/zone_bytes.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun::testing {

// Stamps of 2023, well after the first round.
inline constexpr int64_t kBaseStamp = int64_t{133'000'000'000'000'000} * 32;

struct Actor {
  SessionTransaction session;
  CExecuteContext context;
  uint16_t step = 0;
};

class RollbackFixture : public ::testing::Test {
 protected:
  RollbackFixture() {
    clock_.file_time = FileTimeOfUtc(1700000000);
    folder_ = MakeTempFolder("trelun-rollback");
    system_file_.assign(static_cast<size_t>(kSystemFirstBlockOffset), 0);
    const std::string path = folder_.string() + "/";
    std::memcpy(system_file_.data() + offsetof(SystemFileHeader, database_path), path.data(), path.size());
    image_ = SystemFileImage(system_file_.data(), system_file_.size());
    static std::atomic<int> serial{0};
    name_ = "TrelunRollbackTest" + std::to_string(getpid()) + "_" + std::to_string(serial++);
  }
  ~RollbackFixture() override {
    zone_.reset();
    (void)platform::RemoveSharedMemory(name_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Creates the mapping of `size` bytes with the persistence service's new
  // header (or `header` when given) and opens it.
  int32_t CreateZone(uint32_t size, const std::vector<uint8_t>* header = nullptr) {
    std::vector<uint8_t> initial(kRollbackDataStart);
    if (header != nullptr) {
      initial = *header;
    } else {
      WriteNewRollbackZoneHeader(initial.data(), size);
    }
    EXPECT_EQ(mapping_.CreateOrOpen(name_, size, std::as_bytes(std::span(initial))), 0);
    zone_ = std::make_unique<CRollbackZoneManage>(stamps_.get(), &image_);
    return zone_->InitialRollbackBlock(name_);
  }

  // A transaction with stamp `stamp` that sees every version below `low`.
  Actor& NewActor(int64_t stamp, int64_t low, int64_t horizon) {
    actors_.push_back(std::make_unique<Actor>());
    Actor& actor = *actors_.back();
    actor.session.snapshot.low = low;
    actor.session.snapshot.high = low;
    actor.session.snapshot.horizon = horizon;
    actor.context.stamp = stamp;
    actor.context.session = &actor.session;
    return actor;
  }

  // Saves an image whose bytes are `bytes`.
  int64_t Save(Actor& actor, int64_t data_id, int64_t version, int64_t older, const std::string& bytes,
               uint16_t check = 7) {
    return zone_->InsertRollBackData(actor.context, actor.step, static_cast<uint32_t>(bytes.size()), check, version,
                                     older, data_id, [&](uint8_t* data) {
                                       ZoneCopyIn(data, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                                     });
  }

  static std::string Text(const uint8_t* data, int32_t length) {
    return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), length);
  }

  ManualClock clock_;
  FakeSessions hooks_;
  std::unique_ptr<CTimestampManage> stamps_ = std::make_unique<CTimestampManage>(&clock_, &hooks_);
  std::filesystem::path folder_;
  std::vector<uint8_t> system_file_;
  SystemFileImage image_;
  std::string name_;
  platform::SharedMemory mapping_;
  std::unique_ptr<CRollbackZoneManage> zone_;
  std::vector<std::unique_ptr<Actor>> actors_;
};

}  // namespace trelun::testing
