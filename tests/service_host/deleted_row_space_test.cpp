// The room of deleted rows serves new ones: a cached table whose rows fill
// its file past its first growth loses two thirds of them to a DELETE and
// takes as many new rows again, through the statement path of a real
// server, without the file growing (it grows in 64 MB steps, and the new
// rows would need more than the room left in it); every row kept and every
// row added reads back once, and CHECK TABLE finds the table sound. The
// same holds when both services are killed right after the DELETE: the
// blocks it hollowed are offered again after the start.
#include <gtest/gtest.h>
#include <mysql.h>

#include <filesystem>
#include <string>

#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr int kRowsPerInsert = 100;
// The pad of row `id`: 180 bytes, told apart by the id's letter.
std::string Pad(int id) { return std::string(180, static_cast<char>('a' + id % 26)); }

class DeletedRowSpace : public ClientStatements {
 protected:
  // Each test measures a file of its own from its first size.
  bool SharesInstance() const override { return false; }
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    std::string failure;
    ASSERT_TRUE(RunSetupStatements({"ALTER SYSTEM ADD TABLEFILE 'reuse.dbf' TABLESPACE 'Tables' 16M",
                                    "ALTER SYSTEM ADD INDEXFILE 'reuse_keys.dbf' TABLESPACE 'Keys' 64M",
                                    "CREATE DATABASE shop", "USE shop"},
                                   &failure))
        << failure;
  }
  int64_t FileBytes() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(home_ + "Data/Trelun/reuse.dbf", error);
    return error ? -1 : static_cast<int64_t>(size);
  }
  // Inserts rows first .. first + count - 1 (count a multiple of the
  // statement's rows): false at the first refusal, which the test reports.
  bool InsertRows(int first, int count) {
    for (int at = first; at < first + count; at += kRowsPerInsert) {
      std::string insert = "INSERT INTO t VALUES ";
      for (int id = at; id < at + kRowsPerInsert; ++id) {
        insert += (id > at ? ",(" : "(") + std::to_string(id) + ",'" + Pad(id) + "')";
      }
      const ClientReply reply = Run(insert);
      EXPECT_EQ(reply.error, 0u) << "row " << at << ": " << reply.message;
      if (reply.error != 0) return false;
    }
    return true;
  }
  // Loads the table until its file has grown once, then three times as
  // many rows again (the file is then about four fifths used, and the new
  // rows below would need more than the fifth left), and deletes two rows
  // of three.
  void LoadAndDelete() {
    ASSERT_EQ(Run("CREATE TABLE t (id INT PRIMARY KEY, pad VARCHAR(200))").error, 0u);
    const int64_t first_size = FileBytes();
    ASSERT_GT(first_size, 0);
    while (FileBytes() == first_size && rows_ < 200000) {
      ASSERT_TRUE(InsertRows(rows_, kRowsPerInsert));
      rows_ += kRowsPerInsert;
    }
    ASSERT_GT(FileBytes(), first_size);
    first_step_rows_ = rows_;
    ASSERT_TRUE(InsertRows(rows_, 3 * first_step_rows_));
    rows_ += 3 * first_step_rows_;
    loaded_size_ = FileBytes();
    const ClientReply deleted = Run("DELETE FROM t WHERE id % 3 <> 0");
    ASSERT_EQ(deleted.error, 0u) << deleted.message;
    gone_ = rows_ - (rows_ + 2) / 3;
    EXPECT_EQ(mysql_affected_rows(client_), static_cast<uint64_t>(gone_));
  }
  // As many rows as went, with ids above the old ones (whole statements),
  // without the file growing; then every row is checked.
  void RefillAndCheck() {
    const int added = (gone_ + kRowsPerInsert - 1) / kRowsPerInsert * kRowsPerInsert;
    ASSERT_TRUE(InsertRows(rows_, added));
    EXPECT_EQ(FileBytes(), loaded_size_) << "loaded " << rows_ << " rows, first growth after " << first_step_rows_;
    const int expected = (rows_ + 2) / 3 + added;
    EXPECT_EQ(Answer(Run("SELECT COUNT(*), COUNT(DISTINCT id) FROM t")),
              std::to_string(expected) + "|" + std::to_string(expected));
    // Every row's pad is its own, and the deleted ids are gone.
    const std::string wrong = "SELECT COUNT(*) FROM t WHERE (id < " + std::to_string(rows_) +
                              " AND id % 3 <> 0) OR pad <> REPEAT(CHAR(97 + id % 26), 180)";
    EXPECT_EQ(Answer(Run(wrong)), "0");
    EXPECT_EQ(Answer(Run("CHECK TABLE t")), "shop.t|check|status|OK");
  }

  int rows_ = 0;
  int first_step_rows_ = 0;
  int gone_ = 0;
  int64_t loaded_size_ = 0;
};

TEST_F(DeletedRowSpace, TwoThirdsOfATableDeletedMakeRoomForAsManyNewRows) {
  ASSERT_NO_FATAL_FAILURE(LoadAndDelete());
  RefillAndCheck();
}

TEST_F(DeletedRowSpace, TheRoomOfDeletedRowsOutlivesAKillOfBothServices) {
  ASSERT_NO_FATAL_FAILURE(LoadAndDelete());
  Disturb();
  platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  ASSERT_NO_FATAL_FAILURE(StartAndReconnect()) << FilesText(LogFolder(), "TrelunService");
  ASSERT_EQ(Run("USE shop").error, 0u);
  RefillAndCheck();
}

}  // namespace
}  // namespace trelun::e2e
