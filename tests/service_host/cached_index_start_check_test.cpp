// A cached index file whose leaf links to a block that never reached the
// disk (what a kill between the blocks of a split leaves), with both real
// services of a new instance: the start after the unclean stop finds the
// damage before recovery reads the tree, rebuilds the index from its
// table's rows (one log line naming table and index), replays the log, and
// every key is found through both indexes, which still refuse a key twice.
// A start after that, and a start after a clean stop, read no index at all.
// Roots that never reached the disk (their Map block did) are rebuilt too.
// A root made on a block whose read failed at the check is made in the
// cache, not read from the disk.
// The log a recovery reads names tables dropped since, in the same database
// and with their whole database: the start passes over their statements.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/cached_file.h"
#include "platform/tests/support/file_bytes.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

constexpr const char* kRebuiltLine = "301000030";
constexpr const char* kCheckedLine = "301000032";
constexpr const char* kRecoveredLine = "301000008";
constexpr const char* kNothingToDoLine = "301000001";
constexpr const char* kServerStartedLine = "10001001";
constexpr int kRows = 6000;
constexpr size_t kBlockSize = 16384;

// A leaf of the index file as the disk holds it: its number and its right
// neighbour's.
struct StoredLeaf {
  uint32_t number = 0;
  uint32_t right = 0;
  size_t offset = 0;
  uint32_t keys = 0;  // live keys
};

uint32_t Word(const std::vector<char>& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Every block of the file that reads as a leaf: the block tag, its own
// number, level 1 (the node fields of the block head).
std::vector<StoredLeaf> StoredLeaves(const std::vector<char>& file) {
  std::vector<StoredLeaf> leaves;
  for (size_t at = kBlockSize; at + kBlockSize <= file.size(); at += kBlockSize) {
    if (std::memcmp(file.data() + at, "QKDB", 4) != 0 || file[at + 37] != 1) continue;
    leaves.push_back({Word(file, at + 4), Word(file, at + 64), at, Word(file, at + 56)});
  }
  return leaves;
}

class CachedIndexStartCheck : public ClientStatements {
 protected:
  // Every test of the suite stops, kills or restarts the services: each
  // gets an instance of its own, and they run side by side.
  bool SharesInstance() const override { return false; }
  // The first column of the first row, or the error.
  std::string One(const std::string& query) {
    const ClientReply reply = Run(server_, query);
    if (reply.error != 0) return "error " + reply.message;
    return reply.rows.empty() || reply.rows[0].empty() ? std::string() : reply.rows[0][0];
  }
  size_t Count(const char* code) {
    const std::string text = FilesText(LogFolder(), "");
    size_t n = 0;
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++n;
    return n;
  }
  // Ends the fixture's connection; the test goes on with `server_`.
  void LeaveFirstConnection() {
    if (client_ != nullptr) mysql_close(client_);
    client_ = nullptr;
    server_ = nullptr;
  }
  // Starts the services as a user would and waits for a server that
  // answers table calls.
  void Start() {
    const size_t started = Count(kServerStartedLine);
    const CommandResult start = Config("start");
    ASSERT_EQ(start.exit_code, 0) << start.output << FilesText(LogFolder(), "");
    ASSERT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started; })) << FilesText(LogFolder(), "");
    ASSERT_TRUE(WaitUntil([&] { return (server_ = OtherClient()) != nullptr; }));
    ASSERT_TRUE(WaitUntil([&] { return Run(server_, "SELECT COUNT(*) FROM t").error == 0; }));
  }
  void Kill() {
    server_ = nullptr;  // closed with the fixture
    platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
  }
  void Insert(int id) {
    ASSERT_EQ(Run(server_, "INSERT INTO t VALUES (" + std::to_string(id) + "," + std::to_string(id * 3) + ")").error,
              0u);
  }
  std::string IndexFilePath() const { return home_ + "Data/Trelun/keys.dbf"; }
  std::vector<char> IndexFileBytes() const { return platform::testing::FileBytes(IndexFilePath()); }
  void ZeroBlocks(const std::vector<size_t>& offsets) {
    std::fstream out(IndexFilePath(), std::ios::binary | std::ios::in | std::ios::out);
    const std::vector<char> zeros(kBlockSize, 0);
    for (const size_t at : offsets) {
      out.seekp(static_cast<std::streamoff>(at));
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    ASSERT_TRUE(out.good());
  }
  // Zeroes, in the stopped instance's index file, a leaf another leaf
  // links to: the block the link names reads as never written.
  void LoseALinkedLeaf() {
    const std::vector<char> file = IndexFileBytes();
    const std::vector<StoredLeaf> leaves = StoredLeaves(file);
    const StoredLeaf* lost = nullptr;
    for (const StoredLeaf& from : leaves) {
      for (const StoredLeaf& to : leaves) {
        if (from.right != 0 && to.number == from.right) lost = &to;
      }
    }
    ASSERT_NE(lost, nullptr) << "no leaf of the file links to another";
    ASSERT_NO_FATAL_FAILURE(ZeroBlocks({lost->offset}));
  }
  // Zeroes, in the stopped instance's index file, every trunk block (the
  // roots above the leaves): the Map lists them, the disk holds nothing
  // there, as when the Map block of a split's new root reached the disk
  // and the root did not.
  void LoseEveryTrunk() {
    const std::vector<char> file = IndexFileBytes();
    std::vector<size_t> trunks;
    for (size_t at = kBlockSize; at + kBlockSize <= file.size(); at += kBlockSize) {
      if (std::memcmp(file.data() + at, "QKDB", 4) == 0 && file[at + 37] >= 2 && file[at + 37] <= 4) {
        trunks.push_back(at);
      }
    }
    ASSERT_FALSE(trunks.empty()) << "no trunk block in the file";
    ASSERT_NO_FATAL_FAILURE(ZeroBlocks(trunks));
  }
  // Puts, in the stopped instance's index file, the one leaf holding
  // `from_keys` keys over the one holding `to_keys` (keeping the block's
  // own number): what the disk holds when a block one index gave up and
  // another took was never written for its new owner.
  void LeaveAnotherIndexsLeaf(uint32_t from_keys, uint32_t to_keys) {
    const std::string path = IndexFilePath();
    const std::vector<char> file = IndexFileBytes();
    const std::vector<StoredLeaf> leaves = StoredLeaves(file);
    const StoredLeaf* from = nullptr;
    const StoredLeaf* to = nullptr;
    for (const StoredLeaf& leaf : leaves) {
      if (leaf.keys == from_keys) from = &leaf;
      if (leaf.keys == to_keys) to = &leaf;
    }
    ASSERT_NE(from, nullptr) << "no leaf of " << from_keys << " keys";
    ASSERT_NE(to, nullptr) << "no leaf of " << to_keys << " keys";
    std::vector<char> block(file.begin() + static_cast<std::ptrdiff_t>(from->offset),
                            file.begin() + static_cast<std::ptrdiff_t>(from->offset + kBlockSize));
    std::memcpy(block.data() + 4, &to->number, sizeof to->number);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(to->offset));
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(out.good());
  }
  // Clears, in the stopped instance's index file, the directory entry of
  // the index made last: what the disk holds when the drop of a table's
  // key reached it and the drop of the table did not.
  void ForgetTheNewestIndex() {
    std::vector<char> head(kBlockSize);
    std::ifstream(IndexFilePath(), std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
    constexpr size_t kEntry = sizeof(formats::IndexObjectEntry);
    size_t newest = 0;
    uint32_t newest_id = 0;
    for (int32_t i = 0; i < formats::kIndexHeaderCapacity; ++i) {
      const size_t at = formats::kIndexHeaderDirectoryOffset + kEntry * static_cast<size_t>(i);
      const uint32_t id = Word(head, at);
      if (id > newest_id) {
        newest_id = id;
        newest = at;
      }
    }
    ASSERT_NE(newest_id, 0u);
    std::fstream out(IndexFilePath(), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(newest));
    const std::vector<char> zeros(kEntry, 0);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    ASSERT_TRUE(out.good());
  }
  // The free-chain head of the stopped instance's index file.
  uint32_t FreeHead() const {
    const std::vector<char> file = IndexFileBytes();
    return file.size() < kBlockSize ? 0 : Word(file, formats::kFreeChainHeadsOffset);
  }
  // Leaves, in the stopped instance's index file, the newest index with
  // `block` for its root while the Map holds that block free, first on the
  // free chain, and the disk holds nothing there: the directory entry of a
  // key's first block reached the disk, its Map block and the block itself
  // did not.
  void RootOnAFreeBlockNeverWritten(uint32_t block) {
    std::vector<char> file = IndexFileBytes();
    ASSERT_GE(file.size(), 2 * kBlockSize);
    constexpr size_t kEntry = sizeof(formats::IndexObjectEntry);
    size_t newest = 0;
    uint32_t newest_id = 0;
    for (int32_t i = 0; i < formats::kIndexHeaderCapacity; ++i) {
      const size_t at = formats::kIndexHeaderDirectoryOffset + kEntry * static_cast<size_t>(i);
      if (Word(file, at) > newest_id) {
        newest_id = Word(file, at);
        newest = at;
      }
    }
    ASSERT_NE(newest_id, 0u);
    const auto map = static_cast<size_t>(Word(file, offsetof(formats::CachedFileHeader, FirstMapPosition)));
    const formats::MapPlace place = formats::MapPlaceOf(block);
    ASSERT_EQ(place.map_number, 1u) << "a block the first Map block lists";
    const size_t entry_at = map + formats::kMapEntriesOffset + sizeof(formats::MapEntry) * place.entry;
    ASSERT_LE(entry_at + sizeof(formats::MapEntry), file.size());
    formats::MapEntry entry;
    std::memcpy(&entry, file.data() + entry_at, sizeof entry);
    ASSERT_EQ(entry.BlockNumber, block);
    entry.OwnerTableId = 0;
    entry.NextBlockNumber = 0;
    std::fstream out(IndexFilePath(), std::ios::binary | std::ios::in | std::ios::out);
    const auto put = [&out](size_t at, const void* bytes, size_t size) {
      out.seekp(static_cast<std::streamoff>(at));
      out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    };
    put(newest + offsetof(formats::IndexObjectEntry, RootBlock), &block, sizeof block);
    put(entry_at, &entry, sizeof entry);
    put(formats::kFreeChainHeadsOffset, &block, sizeof block);
    ASSERT_TRUE(out.good());
    out.close();
    ASSERT_NO_FATAL_FAILURE(ZeroBlocks({static_cast<size_t>(entry.FilePosition)}));
  }
  // Table t with kRows rows under a primary and a unique key.
  void MakeKeyedRows() {
    ASSERT_EQ(Run("CREATE TABLE t (id INT NOT NULL, v INT NOT NULL, PRIMARY KEY (id), UNIQUE KEY kv (v))").error,
              0u);
    constexpr int kBatch = 500;
    for (int first = 1; first <= kRows; first += kBatch) {
      std::string insert = "INSERT INTO t VALUES ";
      for (int id = first; id < first + kBatch; ++id) {
        insert += (id > first ? "," : "") + ("(" + std::to_string(id) + "," + std::to_string(id * 3) + ")");
      }
      ASSERT_EQ(Run(insert).error, 0u);
    }
  }
  // Table t saved by a clean stop, then one row more, in the log only, and
  // a kill of both services.
  void KillWithARowOnlyInTheLog() {
    server_ = client_;
    ASSERT_NO_FATAL_FAILURE(MakeKeyedRows());
    LeaveFirstConnection();
    ASSERT_EQ(Config("stop").exit_code, 0);
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Insert(kRows + 1));
    Kill();
  }
  // Every row through a full scan, and every key through each index.
  void ExpectEveryKey(int rows) {
    const std::string all = std::to_string(rows);
    EXPECT_EQ(One("SELECT COUNT(*) FROM t IGNORE INDEX (PRIMARY, kv)"), all);
    EXPECT_EQ(One("SELECT COUNT(*) FROM t FORCE INDEX (kv) WHERE v >= 0"), all);
    EXPECT_EQ(One("SELECT COUNT(*) FROM t FORCE INDEX (PRIMARY) WHERE id >= 0"), all);
    for (int id = 1; id <= rows; id += 7) {
      ASSERT_EQ(One("SELECT id FROM t WHERE v = " + std::to_string(id * 3)), std::to_string(id)) << "by kv";
      ASSERT_EQ(One("SELECT v FROM t WHERE id = " + std::to_string(id)), std::to_string(id * 3)) << "by id";
    }
  }

  MYSQL* server_ = nullptr;
};

TEST_F(CachedIndexStartCheck, ALeafLinkingToANeverWrittenBlockIsRebuiltAndOnlyAnUncleanStartReads) {
  server_ = client_;
  ASSERT_NO_FATAL_FAILURE(MakeKeyedRows());
  // A clean stop saves every block; a start after it reads no index.
  LeaveFirstConnection();
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kCheckedLine), 0u) << FilesText(LogFolder(), "");
  // One row more is in the log only; killed, the next start recovers it
  // over an index file that lost a leaf another leaf links to.
  ASSERT_NO_FATAL_FAILURE(Insert(kRows + 1));
  Kill();
  ASSERT_NO_FATAL_FAILURE(LoseALinkedLeaf());
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kCheckedLine), 1u) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kRebuiltLine), 1u) << FilesText(LogFolder(), "");
  EXPECT_NE(FilesText(LogFolder(), "").find("of table [t] was damaged"), std::string::npos);
  ExpectEveryKey(kRows + 1);

  // Nothing to do after the recovered start: no index is read again.
  const size_t nothing = Count(kNothingToDoLine);
  Kill();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kNothingToDoLine), nothing + 1) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kCheckedLine), 1u);
  EXPECT_EQ(Count(kRebuiltLine), 1u);
  ExpectEveryKey(kRows + 1);
  // The rebuilt indexes take new keys as any other, and refuse a key twice.
  ASSERT_NO_FATAL_FAILURE(Insert(kRows + 2));
  EXPECT_EQ(Run(server_, "INSERT INTO t VALUES (" + std::to_string(kRows + 3) + ", 3)").error, 1062u);
  EXPECT_EQ(Run(server_, "INSERT INTO t VALUES (1, 1)").error, 1062u);
  ExpectEveryKey(kRows + 2);
}

TEST_F(CachedIndexStartCheck, LoggedStatementsOfTablesDroppedSinceDoNotStopTheStart) {
  server_ = client_;
  for (const char* statement :
       {"CREATE TABLE t (id INT NOT NULL, v INT NOT NULL, PRIMARY KEY (id), UNIQUE KEY kv (v))",
        "CREATE TABLE gone (id INT PRIMARY KEY, n INT)", "INSERT INTO gone VALUES (1, 1), (2, 2)",
        "UPDATE gone SET n = n + 1", "DELETE FROM gone WHERE id = 1", "CREATE DATABASE other",
        "CREATE TABLE other.r (id INT PRIMARY KEY)", "INSERT INTO other.r VALUES (1), (2)", "DROP TABLE gone",
        "DROP DATABASE other", "INSERT INTO t VALUES (1, 3), (2, 6)"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  // A rolled-back statement's table dropped since, too.
  ASSERT_EQ(Run("CREATE TABLE undone (id INT PRIMARY KEY)").error, 0u);
  ASSERT_EQ(Run("INSERT INTO undone VALUES (1), (1)").error, 1062u);
  ASSERT_EQ(Run("DROP TABLE undone").error, 0u);
  ASSERT_NO_FATAL_FAILURE(Insert(3));
  LeaveFirstConnection();
  Kill();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_NE(FilesText(LogFolder(), "").find(kRecoveredLine), std::string::npos) << FilesText(LogFolder(), "");
  ExpectEveryKey(3);
  EXPECT_EQ(Run(server_, "SELECT COUNT(*) FROM gone").error, 1146u);
  EXPECT_EQ(Run(server_, "SELECT COUNT(*) FROM other.r").error, 1146u);
  // A table made again under a dropped one's name starts empty.
  ASSERT_EQ(Run(server_, "CREATE TABLE gone (id INT PRIMARY KEY, n INT)").error, 0u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM gone"), "0");
}

// A kill can leave a cached index's block on disk with the keys of the
// index that had it before: the Map and the directory name the new owner,
// the block was never written for it. Such a tree reads whole, so only a
// rebuild from the table takes those keys out; without it the logged
// INSERT applied again meets the other table's equal key and the start
// stops with 1064.
TEST_F(CachedIndexStartCheck, AnIndexLeftHoldingAnotherIndexsKeysIsFilledAgainFromItsTable) {
  server_ = client_;
  for (const char* statement :
       {"CREATE TABLE t (id INT NOT NULL, v INT NOT NULL, PRIMARY KEY (id))",
        "INSERT INTO t VALUES (1, 3), (2, 6), (3, 9), (4, 12), (5, 15), (6, 18), (7, 21), (8, 24), (9, 27)",
        "CREATE TABLE u (id INT NOT NULL, PRIMARY KEY (id))", "INSERT INTO u VALUES (1), (2), (3)"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  LeaveFirstConnection();
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Run(server_, "INSERT INTO u VALUES (4)").error, 0u);
  Kill();
  // u's key leaf (three keys saved, the fourth only in the log) now holds
  // t's nine keys.
  ASSERT_NO_FATAL_FAILURE(LeaveAnotherIndexsLeaf(9, 3));
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_NE(FilesText(LogFolder(), "").find(kRecoveredLine), std::string::npos) << FilesText(LogFolder(), "");
  EXPECT_EQ(One("SELECT COUNT(*) FROM u FORCE INDEX (PRIMARY) WHERE id >= 0"), "4");
  EXPECT_EQ(One("SELECT GROUP_CONCAT(id ORDER BY id) FROM u WHERE id BETWEEN 0 AND 100"), "1,2,3,4");
  for (const int id : {1, 4}) EXPECT_EQ(One("SELECT id FROM u WHERE id = " + std::to_string(id)), std::to_string(id));
  EXPECT_EQ(One("SELECT COUNT(*) FROM u WHERE id = 9"), "0") << "a key of t";
  EXPECT_EQ(Run(server_, "INSERT INTO u VALUES (5)").error, 0u) << "5 is t's, not u's";
  EXPECT_EQ(Run(server_, "INSERT INTO u VALUES (4)").error, 1062u);
  EXPECT_EQ(One("SELECT SUM(v) FROM t WHERE id BETWEEN 1 AND 9"), "135");
}

// The Map block that lists a split's new root can reach the disk while
// the root does not: each index whose root reads as never written is
// rebuilt, and the start goes on.
TEST_F(CachedIndexStartCheck, RootsThatNeverReachedTheDiskAreRebuiltFromTheRows) {
  ASSERT_NO_FATAL_FAILURE(KillWithARowOnlyInTheLog());
  ASSERT_NO_FATAL_FAILURE(LoseEveryTrunk());
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kCheckedLine), 1u) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kRebuiltLine), 2u) << FilesText(LogFolder(), "");
  ExpectEveryKey(kRows + 1);
  EXPECT_EQ(Run(server_, "INSERT INTO t VALUES (1, 1)").error, 1062u);
  EXPECT_EQ(Run(server_, "INSERT INTO t VALUES (" + std::to_string(kRows + 2) + ", 3)").error, 1062u);
}

// A DROP TABLE killed in flight: the drop of one of the table's keys
// reached the index file, the drop of the table did not reach its file nor
// the system file. The table is still there after the start, so it keeps
// every key it had: the start makes the key's entry again and fills it
// from the rows, and the unique key refuses a value twice. So too when
// the saved points caught up with the log before the stop (nothing to
// replay); a start after that has nothing to make again.
TEST_F(CachedIndexStartCheck, AKeyWhoseDropReachedTheDiskBeforeItsTablesIsKept) {
  constexpr const char* kRestoredLine = "301000033";
  ASSERT_NO_FATAL_FAILURE(KillWithARowOnlyInTheLog());
  ASSERT_NO_FATAL_FAILURE(ForgetTheNewestIndex());
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kRestoredLine), 1u) << FilesText(LogFolder(), "");
  ExpectEveryKey(kRows + 1);
  EXPECT_EQ(Run(server_, "INSERT INTO t VALUES (" + std::to_string(kRows + 2) + ", 3)").error, 1062u);

  ASSERT_NO_FATAL_FAILURE(Insert(kRows + 2));
  server_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(ForgetTheNewestIndex());
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kRestoredLine), 2u) << FilesText(LogFolder(), "");
  ExpectEveryKey(kRows + 2);
  EXPECT_EQ(Run(server_, "INSERT INTO t VALUES (" + std::to_string(kRows + 3) + ", 6)").error, 1062u);

  Kill();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kRestoredLine), 2u);
  ExpectEveryKey(kRows + 2);
}


// The start's check reads an index's root that never reached the disk and
// lies free in the Map: the rebuild frees nothing of it, so the copy the
// failed read left is still the block's. The key the log then puts into
// the empty index takes that block as its new root, made in the cache and
// never read from the file, and the start goes on.
TEST_F(CachedIndexStartCheck, ARootMadeOnABlockWhoseReadFailedAtTheCheckIsNotReadFromTheDisk) {
  server_ = client_;
  for (const char* statement : {"CREATE TABLE z (id INT NOT NULL, PRIMARY KEY (id))", "INSERT INTO z VALUES (1)",
                                "CREATE TABLE t (id INT NOT NULL, PRIMARY KEY (id))"}) {
    ASSERT_EQ(Run(statement).error, 0u) << statement;
  }
  LeaveFirstConnection();
  ASSERT_EQ(Config("stop").exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(Start());
  // z's root, written by the clean stop, goes free.
  ASSERT_EQ(Run(server_, "DROP TABLE z").error, 0u);
  server_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  const uint32_t freed = FreeHead();
  ASSERT_NE(freed, 0u) << "the drop left no free block";
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Run(server_, "INSERT INTO t VALUES (1)").error, 0u);
  Kill();
  ASSERT_NO_FATAL_FAILURE(RootOnAFreeBlockNeverWritten(freed));
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Count(kRebuiltLine), 1u) << FilesText(LogFolder(), "");
  EXPECT_NE(FilesText(LogFolder(), "").find(kRecoveredLine), std::string::npos) << FilesText(LogFolder(), "");
  EXPECT_EQ(One("SELECT id FROM t WHERE id = 1"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM t FORCE INDEX (PRIMARY) WHERE id >= 0"), "1");
  EXPECT_EQ(Run(server_, "INSERT INTO t VALUES (1)").error, 1062u);
  // The root the start made is saved with the rest: a start after the next
  // kill reads it from the disk.
  ASSERT_EQ(Run(server_, "INSERT INTO t VALUES (2)").error, 0u);
  Kill();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(One("SELECT GROUP_CONCAT(id ORDER BY id) FROM t FORCE INDEX (PRIMARY) WHERE id >= 0"), "1,2");
}

}  // namespace
}  // namespace trelun::e2e

namespace trelun::e2e {
namespace {

// An index file whose header counters disagree with its Map, after a clean
// stop: a NextBlockNumber that would hand out a block another table owns,
// a UsedEnd that would place a new block over the file's first blocks.
// The start refuses the file, naming the field, rather than serve other
// rows or write without end; with the header as it was, the start serves
// every row again.
// A kill can leave the header's counters behind its Map, so counters
// below what the Map holds are raised, never trusted: a new block lands
// neither on a placed one nor under a number in use, and every key of the
// older rows still finds its row after many more.
TEST_F(CachedIndexStartCheck, AnIndexFileHeaderBehindItsMapIsRaisedToIt) {
  server_ = client_;
  ASSERT_NO_FATAL_FAILURE(MakeKeyedRows());
  LeaveFirstConnection();
  ASSERT_EQ(Config("stop").exit_code, 0);
  const std::vector<char> pristine = IndexFileBytes();
  ASSERT_GE(pristine.size(), kBlockSize);
  const struct {
    const char* field;
    size_t offset;
    size_t width;
    int64_t value;
  } kCases[] = {
      {"NextBlockNumber", offsetof(formats::CachedFileHeader, NextBlockNumber), 4, 1},
      {"UsedEnd", offsetof(formats::CachedFileHeader, UsedEnd), 8, 0},
  };
  int rows = kRows;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.field);
    {
      std::fstream out(IndexFilePath(), std::ios::binary | std::ios::in | std::ios::out);
      out.seekp(static_cast<std::streamoff>(c.offset));
      out.write(reinterpret_cast<const char*>(&c.value), static_cast<std::streamsize>(c.width));
      ASSERT_TRUE(out.good());
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    std::string insert = "INSERT INTO t VALUES ";
    for (int id = rows + 1; id <= rows + 600; ++id) {
      insert += (id > rows + 1 ? "," : "") + ("(" + std::to_string(id) + "," + std::to_string(id * 3) + ")");
    }
    ASSERT_EQ(Run(server_, insert).error, 0u);
    rows += 600;
    ExpectEveryKey(rows);
    LeaveFirstConnection();
    ASSERT_EQ(Config("stop").exit_code, 0);
  }
}

}  // namespace
}  // namespace trelun::e2e
