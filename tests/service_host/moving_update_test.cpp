// UPDATEs whose new rows outgrow their place, so that the rows move to
// other blocks, with both real services of a new instance and libmariadb:
// a table with a primary key, a unique key and two plain keys, its rows
// first short or NULL. After each case every row is read by a full scan
// and through every index, and each gives the rows the case leaves: a
// moving UPDATE that succeeds, one refused by a duplicate key met after
// rows moved (alone and inside a transaction), a ROLLBACK of a
// transaction that moved rows (once and twice), and a kill -9 after a
// committed moving UPDATE with a moving UPDATE still uncommitted: the start
// keeps the first and takes back the second; and a start over rows whose
// new blocks the table file's saved Map does not know yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "formats/cached_file.h"
#include "formats/row_block.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr const char* kServerStartedLine = "10001001";
constexpr const char* kRecoveredLine = "301000008";
constexpr int kRows = 3000;
const std::string kLong(19, 'u');
const std::string kLonger(38, 'w');

// Every row as the test expects it: id -> "u|s|k".
using Rows = std::map<int, std::string>;

std::string InitialText(int id) { return id % 3 == 0 ? "NULL" : "s" + std::to_string(id % 10); }

Rows InitialRows() {
  Rows rows;
  for (int id = 1; id <= kRows; ++id) {
    rows[id] = std::to_string(id) + "|" + InitialText(id) + "|" + std::to_string(id % 7);
  }
  return rows;
}

// The rows with ids in [from, to] given the text.
Rows WithText(Rows rows, int from, int to, const std::string& text) {
  for (int id = from; id <= to; ++id) rows[id] = std::to_string(id) + "|" + text + "|" + std::to_string(id % 7);
  return rows;
}

class MovingUpdate : public ClientStatements {
 protected:
  void SetUp() override {
    ClientStatements::SetUp();
    if (HasFatalFailure()) return;
    server_ = client_;
    ASSERT_EQ(Run("CREATE TABLE m (id INT PRIMARY KEY, u INT NOT NULL, s VARCHAR(40), k INT NOT NULL, "
                  "UNIQUE KEY ku (u), KEY ks (s), KEY kk (k))")
                  .error,
              0u);
    constexpr int kBatch = 500;
    for (int first = 1; first <= kRows; first += kBatch) {
      std::string insert = "INSERT INTO m VALUES ";
      for (int id = first; id < first + kBatch; ++id) {
        const std::string text = InitialText(id);
        insert += (id > first ? "," : "") + ("(" + std::to_string(id) + "," + std::to_string(id) + "," +
                                             (text == "NULL" ? text : "'" + text + "'") + "," +
                                             std::to_string(id % 7) + ")");
      }
      ASSERT_EQ(Run(insert).error, 0u);
    }
  }

  // The rows a query gives, by id.
  Rows Read(const std::string& from_where) {
    const ClientReply reply = Run(server_, "SELECT id, u, s, k FROM m " + from_where);
    EXPECT_EQ(reply.error, 0u) << from_where << ": " << reply.message;
    Rows rows;
    for (const auto& row : reply.rows) {
      const int id = std::stoi(row[0]);
      EXPECT_EQ(rows.count(id), 0u) << from_where << ": row " << id << " twice";
      rows[id] = row[1] + "|" + row[2] + "|" + row[3];
    }
    return rows;
  }
  std::string One(const std::string& query) { return Answer(Run(server_, query)); }

  // A full scan and each index give the rows, and each key finds its row.
  void ExpectRows(const Rows& expected) {
    EXPECT_EQ(Read("IGNORE INDEX (PRIMARY, ku, ks, kk)"), expected) << "full scan";
    EXPECT_EQ(Read("FORCE INDEX (PRIMARY) WHERE id >= 0"), expected) << "primary key";
    EXPECT_EQ(Read("FORCE INDEX (ku) WHERE u >= 0"), expected) << "unique key";
    EXPECT_EQ(Read("FORCE INDEX (kk) WHERE k >= 0"), expected) << "plain key";
    std::map<std::string, int> texts;
    for (const auto& [id, row] : expected) ++texts[row.substr(row.find('|') + 1, row.rfind('|') - row.find('|') - 1)];
    for (const auto& [text, count] : texts) {
      if (text == "NULL") continue;  // IS NULL is not looked up through an index
      EXPECT_EQ(One("SELECT COUNT(*) FROM m FORCE INDEX (ks) WHERE s = '" + text + "'"), std::to_string(count))
          << text;
    }
    for (const int id : {1, 99, 100, 101, 200, 299, 300, 301, 1000, 1150, 1300, kRows}) {
      const std::string row = expected.at(id);
      const std::string text = row.substr(row.find('|') + 1, row.rfind('|') - row.find('|') - 1);
      EXPECT_EQ(One("SELECT s FROM m WHERE id = " + std::to_string(id)), text) << id;
      EXPECT_EQ(One("SELECT id FROM m WHERE u = " + std::to_string(id)), std::to_string(id)) << id;
    }
  }

  size_t Count(const char* code) {
    const std::string text = FilesText(LogFolder(), "");
    size_t n = 0;
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++n;
    return n;
  }
  void Kill() {
    server_ = nullptr;
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  }
  // The first `size` bytes of a file of the stopped instance, and their
  // writing back.
  std::vector<char> Head(const std::string& name, size_t size) {
    std::ifstream in(home_ + "Data/Trelun/" + name, std::ios::binary);
    std::vector<char> bytes(size);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    EXPECT_TRUE(in.good()) << name;
    return bytes;
  }
  void PutHead(const std::string& name, const std::vector<char>& bytes) {
    std::fstream out(home_ + "Data/Trelun/" + name, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << name;
  }
  size_t FileSize(const std::string& name) {
    std::ifstream in(home_ + "Data/Trelun/" + name, std::ios::binary | std::ios::ate);
    return static_cast<size_t>(in.tellg());
  }
  template <typename T>
  static T Field(const std::vector<char>& bytes, size_t at) {
    T value{};
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  }
  // Slots of the table file's row blocks, as the disk holds them, that
  // say their row moved to a block numbered `from` or above.
  int MovedBeyond(uint32_t from) {
    constexpr size_t kUnit = formats::kCachedFileUnit;
    const std::vector<char> file = Head("tables.dbf", std::min<size_t>(FileSize("tables.dbf"), size_t{8} << 20));
    int moved = 0;
    for (size_t at = 2 * kUnit; at + kUnit <= file.size(); at += kUnit) {
      if (std::memcmp(file.data() + at, "QKDB", 4) != 0) continue;
      const auto slots = Field<uint16_t>(file, at + offsetof(BlockHeader, NextSlotNumber));
      for (int64_t n = 1; n < slots && RecordSlotOffset(n + 1) <= static_cast<int64_t>(kUnit); ++n) {
        const size_t slot = at + static_cast<size_t>(RecordSlotOffset(n));
        const auto state = Field<uint8_t>(file, slot + offsetof(RecordSlot, State));
        const auto link = Field<int64_t>(file, slot + offsetof(RecordSlot, Link));
        if (state == static_cast<uint8_t>(RecordState::kMigrated) && static_cast<uint32_t>(link >> 32) >= from) {
          ++moved;
        }
      }
    }
    return moved;
  }
  void Start() {
    const size_t started = Count(kServerStartedLine);
    const CommandResult start = Config("start");
    ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
    ASSERT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started; })) << FilesText(LogFolder(), "");
    ASSERT_TRUE(WaitUntil([&] { return (server_ = OtherClient()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Run(server_, "SELECT COUNT(*) FROM m").error == 0; }));
  }

  MYSQL* server_ = nullptr;
};

TEST_F(MovingUpdate, EveryRowIsFoundByAScanAndByEveryIndex) {
  const ClientReply update = Run("UPDATE m SET s = '" + kLong + "' WHERE id BETWEEN 100 AND 300");
  ASSERT_EQ(update.error, 0u) << update.message;
  EXPECT_EQ(mysql_affected_rows(client_), 201u);
  Rows expected = WithText(InitialRows(), 100, 300, kLong);
  ExpectRows(expected);
  // Moved rows change and move again, and their keys follow.
  ASSERT_EQ(Run("UPDATE m SET s = '" + kLonger + "' WHERE id BETWEEN 200 AND 400").error, 0u);
  ASSERT_EQ(Run("UPDATE m SET s = 'x' WHERE id BETWEEN 250 AND 260").error, 0u);
  expected = WithText(WithText(expected, 200, 400, kLonger), 250, 260, "x");
  ExpectRows(expected);
}

TEST_F(MovingUpdate, ARefusedUpdateThatMovedRowsIsTakenBackWhole) {
  // Row 280's new unique key is row 2's: every row has moved by then.
  const std::string refused = "UPDATE m SET s = '" + kLong + "', u = CASE WHEN id = 280 THEN 2 ELSE u END " +
                              "WHERE id BETWEEN 100 AND 300";
  EXPECT_EQ(Run(refused).error, 1062u);
  ExpectRows(InitialRows());
  // Inside a transaction the statement is taken back and the transaction
  // goes on.
  ASSERT_EQ(Run("BEGIN").error, 0u);
  ASSERT_EQ(Run("UPDATE m SET s = 'in' WHERE id = 5").error, 0u);
  EXPECT_EQ(Run(refused).error, 1062u);
  ASSERT_EQ(Run("COMMIT").error, 0u);
  ExpectRows(WithText(InitialRows(), 5, 5, "in"));
}

TEST_F(MovingUpdate, RollbackOfMovedRowsRestoresRowsAndKeys) {
  ASSERT_EQ(Run("BEGIN").error, 0u);
  ASSERT_EQ(Run("UPDATE m SET s = '" + kLong + "' WHERE id BETWEEN 400 AND 700").error, 0u);
  ExpectRows(WithText(InitialRows(), 400, 700, kLong));
  ASSERT_EQ(Run("ROLLBACK").error, 0u);
  ExpectRows(InitialRows());
  // Rows moved twice by one transaction, and rows changed in place after
  // their move.
  ASSERT_EQ(Run("BEGIN").error, 0u);
  ASSERT_EQ(Run("UPDATE m SET s = '" + kLong + "' WHERE id BETWEEN 100 AND 300").error, 0u);
  ASSERT_EQ(Run("UPDATE m SET s = '" + kLonger + "' WHERE id BETWEEN 200 AND 300").error, 0u);
  ASSERT_EQ(Run("UPDATE m SET s = 'y' WHERE id BETWEEN 100 AND 120").error, 0u);
  ASSERT_EQ(Run("ROLLBACK").error, 0u);
  ExpectRows(InitialRows());
}

TEST_F(MovingUpdate, AStartAfterAKillKeepsTheCommittedMoveAndTakesBackTheOpenOne) {
  ASSERT_EQ(Run("UPDATE m SET s = '" + kLong + "' WHERE id BETWEEN 100 AND 300").error, 0u);
  MYSQL* open = OtherClient();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(Run(open, "BEGIN").error, 0u);
  ASSERT_EQ(Run(open, "UPDATE m SET s = '" + kLonger + "' WHERE id BETWEEN 1000 AND 1300").error, 0u);
  const Rows committed = WithText(InitialRows(), 100, 300, kLong);
  const size_t recovered = Count(kRecoveredLine);
  Kill();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kRecoveredLine), recovered + 1) << FilesText(LogFolder(), "");
  ExpectRows(committed);
  // The recovered table takes moving updates as before.
  ASSERT_EQ(Run(server_, "UPDATE m SET s = '" + kLonger + "' WHERE id BETWEEN 1000 AND 1300").error, 0u);
  ExpectRows(WithText(committed, 1000, 1300, kLonger));
}

// A save writes a cached table's blocks first, then its Map, its header and
// the system file. A kill after the blocks leaves on disk rows that a
// committed UPDATE moved to blocks the Map, as the disk holds it, does not
// know. The start rebuilds every cached key from the stored rows (a row
// whose new place is unknown gives no key), and the log's passes then take
// the UPDATE back and apply it again, making its blocks anew.
TEST_F(MovingUpdate, RowsMovedToBlocksTheSavedMapDoesNotKnowAreRecovered) {
  server_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  // The table file's header, any extension headers and its first Map block
  // (the table needs no second one), and the system file with its points,
  // as the disk holds them before the UPDATE.
  using formats::CachedFileHeader;
  const std::vector<char> header = Head("tables.dbf", formats::kCachedFileUnit);
  const auto first_map = Field<int32_t>(header, offsetof(CachedFileHeader, FirstMapPosition));
  ASSERT_GT(first_map, 0);
  const std::vector<char> table_head = Head("tables.dbf", static_cast<size_t>(first_map) + formats::kCachedFileUnit);
  ASSERT_LT(Field<int32_t>(table_head, static_cast<size_t>(first_map) + offsetof(formats::FileMapBlock, UsedEntries)),
            formats::kMapEntriesPerBlock)
      << "a second Map block";
  const auto next_block = Field<uint32_t>(header, offsetof(CachedFileHeader, NextBlockNumber));
  const std::vector<char> system = Head("System.dbf", FileSize("System.dbf"));
  ASSERT_NO_FATAL_FAILURE(Start());
  // Every row grows past its block's room.
  ASSERT_EQ(Run(server_, "UPDATE m SET s = '" + kLonger + "'").error, 0u);
  // A clean stop writes every block; what the save writes after them is
  // put back as it was.
  server_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_GT(MovedBeyond(next_block), 0) << "no row moved to a new block";
  ASSERT_NO_FATAL_FAILURE(PutHead("tables.dbf", table_head));
  ASSERT_NO_FATAL_FAILURE(PutHead("System.dbf", system));
  const size_t recovered = Count(kRecoveredLine);
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kRecoveredLine), recovered + 1) << FilesText(LogFolder(), "");
  const Rows committed = WithText(InitialRows(), 1, kRows, kLonger);
  ExpectRows(committed);
  ASSERT_EQ(Run(server_, "UPDATE m SET s = '" + kLong + "' WHERE id BETWEEN 1000 AND 1300").error, 0u);
  ExpectRows(WithText(committed, 1000, 1300, kLong));
}

}  // namespace
}  // namespace trelun::e2e
