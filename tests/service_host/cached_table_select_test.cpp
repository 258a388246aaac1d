// SELECT on a cached table through a server started in this process against
// the instance's real TrelunStorage, asked by a MySQL client over its port:
// the table is made as CREATE TABLE makes it in an added cached table file, its rows
// are placed through the file's own row slots, and the client reads them
// back through the query driver's full scan, filtered, limited and counted.
#include <gtest/gtest.h>
#include <mysql.h>

#include <map>
#include <string>
#include <vector>

#include "tests/service_host/cached_table_server.h"

namespace trelun::e2e {
namespace {

constexpr int kRows = 1500;  // several 16 KiB blocks of ~60-byte records

std::string NameOf(int i) { return "row-" + std::to_string(i) + "-" + std::string(static_cast<size_t>(i % 23), 'x'); }

class CachedTableSelect : public CachedTableServer {
 protected:
  ObjectInfo* Create(const std::string& name) {
    return CachedTableServer::Create(name, "CREATE TABLE " + name + " (id BIGINT, name VARCHAR(40))");
  }

  // id i, name NameOf(i) (NULL for every 100th row).
  void Fill(ObjectInfo& table, int count) {
    CachedTableServer::Fill(table, count, [&](int i, std::vector<ValueCell>& cells) {
      cells[0] = BigintCell(i);
      if (i % 100 != 0) cells[1] = Text(NameOf(i));
    });
  }
};

TEST_F(CachedTableSelect, PlacedRowsComeBackThroughTheClient) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ObjectInfo* table = Create("cached_rows");
  ASSERT_NE(table, nullptr);
  ObjectInfo* empty = Create("cached_empty");
  ASSERT_NE(empty, nullptr);
  ASSERT_NO_FATAL_FAILURE(Fill(*table, kRows));
  // The placing change's own entries (its inserts note themselves there).
  ASSERT_NE(table->m_pTransSlots, nullptr);
  std::vector<int64_t> placed(kTableTransSlotCount);
  for (int slot = 0; slot < kTableTransSlotCount; ++slot) placed[slot] = table->m_pTransSlots[slot].m_nTransactionId;

  unsigned error = 0;
  // Every row once, each with its own columns.
  std::map<long, std::string> seen;
  for (const std::string& row : Rows(client_, "SELECT id, name FROM cached_rows", &error)) {
    const size_t bar = row.find('|');
    ASSERT_NE(bar, std::string::npos) << row;
    const long id = std::stol(row.substr(0, bar));
    EXPECT_TRUE(seen.emplace(id, row.substr(bar + 1)).second) << "twice: " << row;
  }
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kRows));
  for (const auto& [id, name] : seen) {
    ASSERT_EQ(name, id % 100 == 0 ? "NULL" : NameOf(static_cast<int>(id))) << id;
  }

  struct Case {
    const char* query;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT name FROM cached_rows WHERE id = 777", {NameOf(777)}},
      {"SELECT id FROM cached_rows WHERE name IS NULL AND id < 300 ORDER BY id", {"0", "100", "200"}},
      {"SELECT COUNT(*), SUM(id) FROM cached_rows",
       {std::to_string(kRows) + "|" + std::to_string(kRows * (kRows - 1) / 2)}},
      {"SELECT id FROM cached_rows WHERE id >= 1495 ORDER BY id DESC LIMIT 2", {"1499", "1498"}},
      {"SELECT COUNT(*) FROM cached_empty", {"0"}},
      {"SELECT id FROM cached_empty", {}},
      // A join of the two tables reads each through its own scan.
      {"SELECT COUNT(*) FROM cached_rows a JOIN cached_rows b ON a.id = b.id + 1000 WHERE b.id < 10", {"10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Rows(client_, c.query, &error), c.rows);
    EXPECT_EQ(error, 0u) << mysql_error(client_);
  }
  // Each SELECT gives its share lock back at its end, which may come just
  // after its rows reached the client: the slots come back to what the
  // placing left.
  for (int slot = 0; slot < kTableTransSlotCount; ++slot) {
    EXPECT_TRUE(WaitUntil([&] { return table->m_pTransSlots[slot].m_nTransactionId == placed[slot]; })) << slot;
  }
  // An INSERT's row reads back with the placed ones.
  ASSERT_EQ(mysql_query(client_, "INSERT INTO cached_rows VALUES (5000, 'new')"), 0) << mysql_error(client_);
  EXPECT_EQ(Rows(client_, "SELECT name FROM cached_rows WHERE id = 5000", &error), std::vector<std::string>{"new"});
  EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM cached_rows", &error),
            std::vector<std::string>{std::to_string(kRows + 1)});
  // UPDATE and DELETE do not collect their rows yet: each answers 1235
  // (not supported yet) and leaves the rows as they were.
  for (const char* write :
       {"DELETE FROM cached_rows WHERE id = 3", "UPDATE cached_rows SET name = 'changed' WHERE id = 4"}) {
    SCOPED_TRACE(write);
    EXPECT_NE(mysql_query(client_, write), 0);
    EXPECT_EQ(mysql_errno(client_), 1235u) << mysql_error(client_);
    EXPECT_EQ(Rows(client_, "SELECT COUNT(*) FROM cached_rows", &error),
              std::vector<std::string>{std::to_string(kRows + 1)});
    EXPECT_EQ(Rows(client_, "SELECT name FROM cached_rows WHERE id IN (3, 4) ORDER BY id", &error),
              (std::vector<std::string>{NameOf(3), NameOf(4)}));
  }
  // LIMIT without an order stops after as many rows, whichever they are.
  EXPECT_EQ(Rows(client_, "SELECT id FROM cached_rows LIMIT 5", &error).size(), 5u);
  EXPECT_EQ(error, 0u) << mysql_error(client_);
}

}  // namespace
}  // namespace trelun::e2e
