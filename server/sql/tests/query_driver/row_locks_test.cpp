// Rows locked for the statement (SELECT ... FOR UPDATE): NOWAIT fails on
// a row another session holds, SKIP LOCKED passes over it, FOR UPDATE
// gives the lock's time-out, and only rows that pass are locked.
#include <gtest/gtest.h>

#include <map>
#include <vector>
#include <string>

#include "core/common/result_codes.h"
#include "server/sql/records/column_reference.h"
#include "server/sql/tests/query_driver/driver_fixture.h"

namespace trelun {
namespace {

// Rows of one INT column by data id; a lock on a row another session
// holds answers as the lock mode says.
class LockedRows final : public IRecordSource, public IRowLocker {
 public:
  int32_t ReadRecord(RecordFetch& fetch) override {
    fetch.found = fetch.asked;
    fetch.image = nullptr;
    const auto it = rows.find(fetch.asked);
    if (it == rows.end()) return kOk;
    fetch.image = reinterpret_cast<const uint8_t*>(&it->second);
    fetch.length = sizeof(int32_t);
    return kOk;
  }
  int32_t LockRow(DataID id, RowLockMode mode) override {
    ++locks;
    order.push_back(id);
    if (source != nullptr && !source->IsEnd()) ++while_scanning;
    if (held.count(id) != 0) return mode == RowLockMode::kWait ? kLockWaitTimeout : kNowaitLockUnavailable;
    return kOk;
  }
  std::map<DataID, int32_t> rows;
  std::map<DataID, bool> held;
  uint32_t locks = 0;
  std::vector<DataID> order;
  const RowIterator* source = nullptr;
  uint32_t while_scanning = 0;
};

class RowLocks : public testing::DriverFixture {};

TEST_F(RowLocks, HeldRowsByLockMode) {
  columns_["rid"] = {1, kRowIdColumn};
  struct Case {
    const char* name;
    RowLockMode mode;
    const char* where;
    std::string expected;
    uint32_t locks;
  };
  const Case cases[] = {
      {"FOR UPDATE NOWAIT", RowLockMode::kNoWait, nullptr, "code " + std::to_string(kNowaitLockUnavailable), 2},
      {"FOR UPDATE SKIP LOCKED", RowLockMode::kSkipLocked, nullptr, "1|3|4", 4},
      {"FOR UPDATE times out", RowLockMode::kWait, nullptr, "code " + std::to_string(kLockWaitTimeout), 2},
      // Only rows that pass the WHERE are locked.
      {"NOWAIT past the held row", RowLockMode::kNoWait, "rid <> 2", "1|3|4", 3},
  };
  for (const Case& c : cases) {
    LockedRows rows;
    for (DataID id = 1; id <= 4; ++id) rows.rows[id] = static_cast<int32_t>(id);
    rows.held[2] = true;
    auto& ids = IntTable({1, 2, 3, 4});
    DriverStep step = Step(1, ids);
    // The source gives the data ids; the rows are read through the locker's file.
    step.records = &rows;
    step.locker = &rows;
    step.lock = c.mode;
    EXPECT_EQ(Run({step}, {"rid"}, c.where), c.expected) << c.name;
    EXPECT_EQ(rows.locks, c.locks) << c.name;
  }
}

}  // namespace
}  // namespace trelun

namespace trelun {
namespace {

TEST_F(RowLocks, RowsAreLockedAfterTheScanInDataIdOrder) {
  columns_["rid"] = {1, kRowIdColumn};
  LockedRows rows;
  // The source gives data ids 3, 1, 2, 1: each row is locked once, in data
  // id order, and only once the source has ended.
  for (DataID id = 1; id <= 3; ++id) rows.rows[id] = static_cast<int32_t>(id);
  class ById final : public RowIterator {
   public:
    explicit ById(std::vector<DataID> ids) : ids_(std::move(ids)) {}
    int32_t Open() override {
      next_ = 0;
      end_ = false;
      return kOk;
    }
    int32_t Next(SourceRow& row) override {
      row = SourceRow{};
      if (next_ >= ids_.size()) {
        end_ = true;
        return kOk;
      }
      row.id = ids_[next_++];
      return kOk;
    }

   private:
    std::vector<DataID> ids_;
    size_t next_ = 0;
  } source({3, 1, 2, 1});
  rows.source = &source;
  DriverStep step;
  step.table_number = 1;
  step.source = &source;
  step.records = &rows;
  step.locker = &rows;
  step.lock = RowLockMode::kWait;
  EXPECT_EQ(Run({step}, {"rid"}), "1|2|3");
  EXPECT_EQ(rows.order, (std::vector<DataID>{1, 2, 3}));
  EXPECT_EQ(rows.while_scanning, 0u);
}

}  // namespace
}  // namespace trelun
