// Keys added to a memory table that holds rows: CREATE INDEX and ALTER
// TABLE ... ADD INDEX build B-tree keys in the memory B-tree file and
// USING HASH keys in the memory hash file from the table's rows, refuse a
// unique key the rows break (1062, nothing left), are kept by the row
// statements after them, stay through a clean restart and a kill of both
// services, and go with DROP INDEX. A primary key's build refuses a NULL,
// and the key finds every committed row once after a kill of both
// services. After an unclean stop a memory B-tree index whose saved nodes
// do not agree (a leaf's cut sibling link), and a memory hash index with a
// node in no chain, are found by the start's check and filled again from
// their table (one log line each), before the log's changes are applied; a
// start after a clean stop reads no index.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/tests/support/file_bytes.h"
#include "platform/tests/support/service_processes.h"
#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 3000;
constexpr const char* kRebuiltLine = "301000030";
constexpr const char* kRebuildFailedLine = "301000031";
constexpr const char* kCheckedLine = "301000032";
constexpr const char* kServerStartedLine = "10001001";

// Row i: n = i % 7 (NULL for every 50th row), s = 's' followed by i % 13,
// c = 'c' followed by i (unique).
std::string RowValues(int first, int last) {
  std::string values;
  for (int i = first; i <= last; ++i) {
    const std::string n = i % 50 == 0 ? "NULL" : std::to_string(i % 7);
    values += (i > first ? ",(" : "(") + std::to_string(i) + "," + n + ",'s" + std::to_string(i % 13) + "','c" +
              std::to_string(i) + "')";
  }
  return values;
}

class MemoryTableIndex : public MemoryTables {
 protected:
  void Exec(const std::string& statement) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  void MakeTable() {
    ASSERT_NO_FATAL_FAILURE(
        Exec("CREATE TABLE m (id INT PRIMARY KEY, n INT, s VARCHAR(20), c CHAR(6)) DATAFILE 'Mem'"));
    for (int first = 1; first <= kRows; first += 500) {
      ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES " + RowValues(first, first + 499)));
    }
  }
  // "key:column:type" of each SHOW INDEX row, in the order shown.
  std::string Keys() {
    const ClientReply reply = Run("SHOW INDEX FROM m");
    if (reply.error != 0) return "error " + std::to_string(reply.error);
    std::string text;
    for (const auto& row : reply.rows) text += (text.empty() ? "" : " ") + row[2] + ":" + row[4] + ":" + row[10];
    return text;
  }
  // The same query through the key and by a full scan (IGNORE INDEX of
  // every key): both answers, which must agree.
  void ExpectSameThroughKey(const std::string& key, const std::string& select, const std::string& where) {
    const std::string through = Answer(Run(select + " FROM m FORCE INDEX (" + key + ") WHERE " + where));
    const std::string scanned = Answer(Run(select + " FROM m IGNORE INDEX (" + key + ") WHERE " + where));
    EXPECT_EQ(through, scanned) << key << ": " << where;
    EXPECT_EQ(through.rfind("error", 0), std::string::npos) << key << ": " << where << ": " << through;
  }
  // Every added key finds exactly the rows a scan finds.
  void ExpectEveryKeyAgrees() {
    for (const char* where : {"n = 3", "n = 0", "n IS NULL", "n IN (1, 5)", "n > 4"}) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("kn", "SELECT COUNT(*), SUM(id)", where));
    }
    for (const char* where : {"n = 3", "n = 6"}) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("hn", "SELECT COUNT(*), SUM(id)", where));
    }
    for (const char* where : {"s = 's4'", "s = 'S4'", "s BETWEEN 's1' AND 's2'", "s = 'none'"}) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("ks", "SELECT COUNT(*), SUM(id)", where));
    }
    for (const char* where : {"c = 'c77'", "c = 'C2999'", "c = 'c0'"}) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("uc", "SELECT id", where));
    }
  }
  size_t Count(const char* code) {
    const std::string text = FilesText(LogFolder(), "");
    size_t n = 0;
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++n;
    return n;
  }
};

TEST_F(MemoryTableIndex, KeysAddedToRowsAreBuiltKeptAndStayThroughARestartAndAKill) {
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE INDEX kn ON m (n)"));
  ASSERT_NO_FATAL_FAILURE(Exec("ALTER TABLE m ADD INDEX ks (s)"));
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE INDEX hn USING HASH ON m (n)"));
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE UNIQUE INDEX uc USING HASH ON m (c)"));
  const std::string keys = Keys();
  for (const char* key : {"PRIMARY:id:BTREE", "kn:n:BTREE", "ks:s:BTREE", "hn:n:HASH", "uc:c:HASH"}) {
    EXPECT_NE(keys.find(key), std::string::npos) << keys;
  }
  // The answers MariaDB gives for the same rows in a MEMORY table.
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), SUM(id) FROM m FORCE INDEX (kn) WHERE n = 3")), "420|629979");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM m FORCE INDEX (kn) WHERE n IS NULL")), "60");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM m FORCE INDEX (ks) WHERE s = 'S12'")), "230");
  EXPECT_EQ(Answer(Run("SELECT id, n FROM m WHERE c = 'c1234'")), "1234|2");
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());

  // A unique key the rows break is refused as MySQL refuses it, and leaves
  // nothing: not in SHOW INDEX, not in the way of the rows after it.
  for (const char* statement : {"CREATE UNIQUE INDEX un ON m (n)", "ALTER TABLE m ADD UNIQUE KEY un (s)",
                                "CREATE UNIQUE INDEX un USING HASH ON m (n)"}) {
    const ClientReply refused = Run(statement);
    EXPECT_EQ(refused.error, 1062u) << statement << ": " << refused.message;
  }
  EXPECT_EQ(Keys(), keys);

  // Row statements keep the added keys: a new row, a key changed, a row
  // gone, the unique hash key refusing a second 'c5'.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (" + std::to_string(kRows + 1) + ", 3, 's4', 'new')"));
  ASSERT_NO_FATAL_FAILURE(Exec("UPDATE m SET n = 6, s = 'moved' WHERE id BETWEEN 100 AND 120"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id % 10 = 1"));
  EXPECT_EQ(Run("INSERT INTO m VALUES (9999, 1, 'x', 'c5')").error, 1062u);
  EXPECT_EQ(Run("UPDATE m SET c = 'c7' WHERE id = 8").error, 1062u);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());
  const std::string rows = Answer(Run("SELECT COUNT(*), SUM(id), SUM(n), COUNT(DISTINCT s) FROM m"));

  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Keys(), keys);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());
  // A key added just before a kill is there after it, and so are the
  // rows and keys the log holds since the last save.
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE INDEX late ON m (n, s)"));
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id = 2"));
  const std::string before_kill = Answer(Run("SELECT COUNT(*), SUM(id), SUM(n), COUNT(DISTINCT s) FROM m"));
  ASSERT_NO_FATAL_FAILURE(KillAndStart());
  EXPECT_NE(Keys().find("late:n:BTREE"), std::string::npos) << Keys();
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), SUM(id), SUM(n), COUNT(DISTINCT s) FROM m")), before_kill);
  EXPECT_NE(before_kill, rows);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryKeyAgrees());
  ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("late", "SELECT COUNT(*), SUM(id)", "n = 4 AND s = 's9'"));
  EXPECT_EQ(Count(kRebuildFailedLine), 0u);

  // Dropped, the keys are gone and the rows read as before.
  ASSERT_NO_FATAL_FAILURE(Exec("DROP INDEX kn ON m"));
  ASSERT_NO_FATAL_FAILURE(Exec("ALTER TABLE m DROP INDEX hn, DROP INDEX late"));
  ASSERT_NO_FATAL_FAILURE(Exec("DROP INDEX uc ON m"));
  const std::string left = Keys();
  EXPECT_NE(left.find("PRIMARY:id:BTREE"), std::string::npos) << left;
  EXPECT_NE(left.find("ks:s:BTREE"), std::string::npos) << left;
  for (const char* gone : {"kn:", "hn:", "late:", "uc:"}) EXPECT_EQ(left.find(gone), std::string::npos) << left;
  EXPECT_EQ(Answer(Run("SELECT COUNT(*), SUM(id), SUM(n), COUNT(DISTINCT s) FROM m")), before_kill);
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (10000, 1, 'x', 'c5')"));
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Answer(Run("SELECT id FROM m WHERE c = 'c5' ORDER BY id")), "5;10000");
}

// A key built over rows with NULLs: a primary key takes none (MySQL's
// 1138, nothing left behind), a unique or plain key keeps every row.
TEST_F(MemoryTableIndex, APrimaryKeyBuildRefusesANullWhereOtherKeysKeepTheRow) {
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE z (a INT, b INT) DATAFILE 'Mem'"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO z VALUES (NULL, NULL), (NULL, 2), (3, NULL), (4, 4)"));
  for (const char* statement : {"ALTER TABLE z ADD PRIMARY KEY (a)", "ALTER TABLE z ADD PRIMARY KEY (a, b)"}) {
    EXPECT_EQ(Run(statement).error, 1138u) << statement;
  }
  EXPECT_EQ(Answer(Run("SHOW INDEX FROM z")), "");
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE UNIQUE INDEX ua ON z (a, b)"));
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE INDEX kb ON z (b)"));
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM z FORCE INDEX (ua) WHERE a IS NULL")), "2");
  EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM z FORCE INDEX (kb) WHERE b IS NULL")), "2");
  EXPECT_EQ(Answer(Run("SELECT a FROM z FORCE INDEX (kb) WHERE b = 4")), "4");
  // Without the NULLs the primary key is built.
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM z WHERE a IS NULL OR b IS NULL"));
  ASSERT_NO_FATAL_FAILURE(Exec("ALTER TABLE z ADD PRIMARY KEY (a)"));
  EXPECT_EQ(Run("INSERT INTO z VALUES (4, 5)").error, 1062u);
}

// A memory table's primary key through a kill -9 of both services: rows a
// clean stop saved, rows the log holds since (their keys put in through
// the B-tree file by the statements, then again by the replay after the
// kill), and a transaction open on another connection at the kill. After
// the start every committed row is found through the key exactly once,
// and none of the open transaction's changes is.
TEST_F(MemoryTableIndex, EveryCommittedRowIsFoundOnceThroughThePrimaryKeyAfterAKill) {
  ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE p (id INT PRIMARY KEY, v INT) DATAFILE 'Mem'"));
  std::map<int, int> rows;  // id -> v of every committed row
  // The statement inserting rows first..last, which `into` then holds.
  auto insert = [](int first, int last, std::map<int, int>* into) {
    std::string values;
    for (int id = first; id <= last; ++id) {
      values += (id > first ? ",(" : "(") + std::to_string(id) + "," + std::to_string(id % 13) + ")";
      if (into != nullptr) (*into)[id] = id % 13;
    }
    return "INSERT INTO p VALUES " + values;
  };
  for (int first = 1; first <= 8000; first += 500) ASSERT_NO_FATAL_FAILURE(Exec(insert(first, first + 499, &rows)));
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  for (int t = 0; t < 20; ++t) {
    const int first = 8001 + 400 * t;
    const int low = 1 + 50 * t;
    const int gone = 4000 + 7 * t;
    ASSERT_NO_FATAL_FAILURE(Exec("BEGIN"));
    ASSERT_NO_FATAL_FAILURE(Exec(insert(first, first + 399, &rows)));
    ASSERT_NO_FATAL_FAILURE(Exec("UPDATE p SET v = v + 1000 WHERE id BETWEEN " + std::to_string(low) + " AND " +
                                 std::to_string(low + 49)));
    ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM p WHERE id = " + std::to_string(gone)));
    ASSERT_NO_FATAL_FAILURE(Exec("COMMIT"));
    for (int id = low; id < low + 50; ++id) rows[id] += 1000;
    rows.erase(gone);
  }
  MYSQL* open = OtherClient();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(Run(open, "BEGIN").error, 0u);
  const ClientReply in_flight = Run(open, insert(16001, 16400, nullptr));
  ASSERT_EQ(in_flight.error, 0u) << in_flight.message;
  ASSERT_EQ(Run(open, "DELETE FROM p WHERE id <= 100").error, 0u);
  ASSERT_EQ(Run(open, "UPDATE p SET v = -1 WHERE id BETWEEN 9000 AND 9100").error, 0u);
  ASSERT_NO_FATAL_FAILURE(KillAndStart());

  int64_t id_sum = 0;
  int64_t v_sum = 0;
  std::string ids;
  for (const auto& [id, v] : rows) {
    id_sum += id;
    v_sum += v;
    ids += (ids.empty() ? "" : ";") + std::to_string(id);
  }
  const std::string expected =
      std::to_string(rows.size()) + "|" + std::to_string(rows.size()) + "|" + std::to_string(id_sum) + "|" +
      std::to_string(v_sum);
  const std::string totals = "SELECT COUNT(*), COUNT(DISTINCT id), SUM(id), SUM(v) FROM p ";
  EXPECT_EQ(Answer(Run(totals + "FORCE INDEX (PRIMARY) WHERE id > 0")), expected);
  EXPECT_EQ(Answer(Run(totals + "IGNORE INDEX (PRIMARY) WHERE id > 0")), expected);
  EXPECT_EQ(Answer(Run("SELECT id FROM p FORCE INDEX (PRIMARY) WHERE id > 0 ORDER BY id")), ids);
  // Point reads through the key: a saved row, a row the log brought back,
  // a row the open transaction deleted or changed, none of its rows, a
  // row deleted by a committed transaction.
  for (const int id : {1, 50, 4000, 4007, 8001, 9050, 15999, 16000, 16001, 16400}) {
    const auto row = rows.find(id);
    EXPECT_EQ(Answer(Run("SELECT v FROM p WHERE id = " + std::to_string(id))),
              row == rows.end() ? "" : std::to_string(row->second))
        << id;
  }
  // The key refuses a committed id again and takes the open transaction's.
  EXPECT_EQ(Run("INSERT INTO p VALUES (8001, 0)").error, 1062u);
  EXPECT_EQ(Run("INSERT INTO p VALUES (16001, 0)").error, 0u);
  EXPECT_EQ(Count(kRebuildFailedLine), 0u);
}

// The leaves of the memory B-tree file's image (8192-byte nodes from the
// first block behind the file's 256 KiB head area and its map page).
struct StoredNode {
  size_t offset = 0;
  uint32_t number = 0;
  uint32_t right = 0;
};

std::vector<StoredNode> StoredLeaves(const std::vector<char>& file) {
  constexpr size_t kNode = 8192;
  std::vector<StoredNode> leaves;
  for (size_t at = 786432; at + kNode <= file.size(); at += kNode) {
    if (std::memcmp(file.data() + at, "QKDB", 4) != 0 || file[at + 37] != 1) continue;
    StoredNode node;
    node.offset = at;
    std::memcpy(&node.number, file.data() + at + 4, sizeof node.number);
    std::memcpy(&node.right, file.data() + at + 64, sizeof node.right);
    leaves.push_back(node);
  }
  return leaves;
}

// Cuts the right link of the first leaf that has one: false when none has.
bool CutALeafLink(std::vector<char>& file) {
  for (const StoredNode& leaf : StoredLeaves(file)) {
    if (leaf.right == 0) continue;
    std::memset(file.data() + leaf.offset + 64, 0, sizeof leaf.right);
    return true;
  }
  return false;
}

template <typename T>
T Load(const std::vector<char>& file, size_t at) {
  T value{};
  std::memcpy(&value, file.data() + at, sizeof value);
  return value;
}

// Takes the first node of the first hash chain off it (what a bucket move
// cut short leaves): the node lies in no chain. False when no table block
// has a chain.
bool LeaveAHashNodeInNoChain(std::vector<char>& file) {
  constexpr size_t kUnit = 262144;
  constexpr size_t kTableHead = 88;
  constexpr size_t kBucket = 12;
  for (size_t at = 2 * kUnit; at + kUnit <= file.size(); at += kUnit) {
    if (std::memcmp(file.data() + at, "QKDB", 4) != 0 || file[at + 37] != 1) continue;  // a table block
    const auto buckets = Load<int32_t>(file, at + 48);
    for (int32_t b = 0; b < buckets && at + kTableHead + (b + 1) * kBucket <= file.size(); ++b) {
      const size_t bucket = at + kTableHead + static_cast<size_t>(b) * kBucket;
      const auto first = Load<int64_t>(file, bucket);
      const auto count = Load<int32_t>(file, bucket + 8);
      if (count < 1 || first <= 0 || static_cast<size_t>(first) + 8 > file.size()) continue;
      const auto second = Load<int64_t>(file, static_cast<size_t>(first));
      const int32_t fewer = count - 1;
      std::memcpy(file.data() + bucket, &second, sizeof second);
      std::memcpy(file.data() + bucket + 8, &fewer, sizeof fewer);
      return true;
    }
  }
  return false;
}

class MemoryIndexStartCheck : public MemoryTableIndex {
 protected:
  // Every test of the suite stops, kills or restarts the services: each
  // gets an instance of its own, and they run side by side.
  bool SharesInstance() const override { return false; }
  // A committed row after the last save, a kill, and `damage` done to the
  // saved image of the file `name`. The start recovers (and so checks the
  // indexes) only when the kill came before the next periodic save took
  // the row: the round is repeated until a start has recovered. The rows
  // the table then holds.
  int KillDamageAndStart(const std::string& name, bool (*damage)(std::vector<char>&)) {
    const std::string path = home_ + "Data/Trelun/" + name;
    int rows = kRows;
    for (int round = 0; round < 8 && Count(kCheckedLine) == 0; ++round) {
      ++rows;
      const std::string id = std::to_string(rows);
      const ClientReply inserted = Run("INSERT INTO m VALUES (" + id + ", 3, 's1', 'r" + id + "')");
      EXPECT_EQ(inserted.error, 0u) << inserted.message;
      mysql_close(client_);
      client_ = nullptr;
      platform::testing::KillServiceProcesses({"TrelunService", "TrelunStorage"});
      std::vector<char> file = platform::testing::FileBytes(path);
      EXPECT_TRUE(damage(file)) << name << ": nothing to damage";
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
        EXPECT_TRUE(out.good());
      }
      const size_t started = Count(kServerStartedLine);
      StartAndConnect();
      EXPECT_EQ(Run("USE shop").error, 0u);
      // The start's lines are in the log once it says the server runs.
      EXPECT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started; })) << FilesText(LogFolder(), "");
    }
    EXPECT_EQ(Count(kCheckedLine), 1u) << FilesText(LogFolder(), "");
    EXPECT_GE(Count(kRebuiltLine), 1u) << FilesText(LogFolder(), "");
    EXPECT_EQ(Count(kRebuildFailedLine), 0u);
    EXPECT_NE(FilesText(LogFolder(), "").find("of table [m] was damaged"), std::string::npos);
    return rows;
  }
  void MakeKeysAndRestart(const char* key) {
    ASSERT_NO_FATAL_FAILURE(MakeTable());
    ASSERT_NO_FATAL_FAILURE(Exec(key));
    // A clean stop saves every file: the start after it reads no index.
    ASSERT_NO_FATAL_FAILURE(RestartInShop());
    EXPECT_EQ(Count(kCheckedLine), 0u);
  }
};

TEST_F(MemoryIndexStartCheck, ABTreeIndexWithACutSiblingLinkIsRebuiltFromItsTable) {
  ASSERT_NO_FATAL_FAILURE(MakeKeysAndRestart("CREATE INDEX kn ON m (n)"));
  const int rows = KillDamageAndStart("tree.dbf", CutALeafLink);
  ASSERT_FALSE(HasFailure());
  // Every committed row once through each key.
  EXPECT_EQ(One("SELECT COUNT(*) FROM m"), std::to_string(rows));
  ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("kn", "SELECT COUNT(*), SUM(id)", "n = 3"));
  ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("kn", "SELECT COUNT(*), SUM(id)", "n >= 0"));
  ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("PRIMARY", "SELECT COUNT(*), SUM(n)", "id > 0"));
  EXPECT_EQ(One("SELECT COUNT(*) FROM m FORCE INDEX (PRIMARY) WHERE id > 0"), std::to_string(rows));
  EXPECT_EQ(One("SELECT COUNT(*) FROM m FORCE INDEX (kn) WHERE n >= 0"), std::to_string(rows - kRows / 50));
  // The rebuilt keys take rows and refuse a key twice as before.
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (" + std::to_string(rows + 1) + ", 3, 's2', 'two')"));
  EXPECT_EQ(Run("INSERT INTO m VALUES (7, 0, 'x', 'x')").error, 1062u);
  ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("kn", "SELECT COUNT(*), SUM(id)", "n = 3"));
}

TEST_F(MemoryIndexStartCheck, AHashIndexWithANodeInNoChainIsRebuiltFromItsTable) {
  ASSERT_NO_FATAL_FAILURE(MakeKeysAndRestart("CREATE UNIQUE INDEX uc USING HASH ON m (c)"));
  const int rows = KillDamageAndStart("hash.dbf", LeaveAHashNodeInNoChain);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(One("SELECT COUNT(*) FROM m"), std::to_string(rows));
  // Every row's key is in the rebuilt index: each refuses its value again.
  for (int id = 1; id <= rows; id += 37) {
    const std::string c = id <= kRows ? "c" + std::to_string(id) : "r" + std::to_string(id);
    EXPECT_EQ(Run("INSERT INTO m VALUES (" + std::to_string(100000 + id) + ", 1, 'x', '" + c + "')").error, 1062u)
        << c;
  }
  // A key goes with its row and comes with a new one.
  ASSERT_NO_FATAL_FAILURE(Exec("DELETE FROM m WHERE id = 38"));
  ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO m VALUES (100038, 1, 'x', 'c38')"));
  EXPECT_EQ(Run("INSERT INTO m VALUES (100039, 1, 'x', 'c38')").error, 1062u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM m"), std::to_string(rows));
}

// A kill in the middle of a memory index file's save leaves its nodes on
// disk newer than the head and map there, while the log may hold nothing
// after the save's stamp: the points agree and nothing is recovered. The
// file's head says so (byte 13, blocks_ahead, set here on a file a clean
// stop saved), and the start then makes every key of the file again from
// the rows; the saves after it clear the mark, so the next start reads no
// index.
TEST_F(MemoryIndexStartCheck, AnIndexFileSavedWithNodesAheadOfItsHeadIsRebuiltWhenNothingIsRecovered) {
  constexpr const char* kSavedAheadLine = "301000036";
  constexpr const char* kNothingToRecoverLine = "301000001";
  ASSERT_NO_FATAL_FAILURE(MakeKeysAndRestart("CREATE INDEX kn ON m (n)"));
  mysql_close(client_);
  client_ = nullptr;
  const CommandResult stop = Config("stop");
  ASSERT_EQ(stop.exit_code, 0) << stop.output;
  const std::string path = home_ + "Data/Trelun/tree.dbf";
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    ASSERT_TRUE(file.good());
    char mark = 0;
    file.seekg(13);
    file.read(&mark, 1);
    ASSERT_EQ(mark, 0) << "a clean stop leaves no node ahead";
    mark = 1;
    file.seekp(13);
    file.write(&mark, 1);
    ASSERT_TRUE(file.good());
  }
  const size_t started = Count(kServerStartedLine);
  const size_t nothing = Count(kNothingToRecoverLine);
  ASSERT_NO_FATAL_FAILURE(StartAndConnect());
  ASSERT_EQ(Run("USE shop").error, 0u);
  ASSERT_TRUE(WaitUntil([&] { return Count(kServerStartedLine) > started; })) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kNothingToRecoverLine), nothing + 1) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kCheckedLine), 1u) << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kSavedAheadLine), 2u) << "PRIMARY and kn: " << FilesText(LogFolder(), "");
  EXPECT_EQ(Count(kRebuildFailedLine), 0u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM m FORCE INDEX (PRIMARY) WHERE id > 0"), std::to_string(kRows));
  auto keys_agree = [&] {
    for (const char* where : {"n = 3", "n IS NULL", "n > 4"}) {
      ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("kn", "SELECT COUNT(*), SUM(id)", where));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameThroughKey("PRIMARY", "SELECT COUNT(*), SUM(n)", "id > 100"));
  };
  ASSERT_NO_FATAL_FAILURE(keys_agree());
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(Count(kCheckedLine), 1u) << "the saves cleared the mark: " << FilesText(LogFolder(), "");
  ASSERT_NO_FATAL_FAILURE(keys_agree());
}

}  // namespace
}  // namespace trelun::e2e
