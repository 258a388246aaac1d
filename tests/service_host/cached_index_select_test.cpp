// SELECT through the indexes of a cached table, asked by a MySQL client of a
// server started in this process against the instance's real TrelunStorage:
// the table's rows are placed through its cached table file and their keys
// through its cached index file; every query read through an index gives
// the rows, in the order asked, that the same query gives when its indexes
// are ignored and the table is scanned whole, and the session shows that
// no full scan served it.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/service_host/cached_table_server.h"

namespace trelun::e2e {
namespace {

constexpr int kWords = 2000;  // several index leaves

// Latin and Chinese text with keys that share their leading characters.
std::string WordOf(int id) {
  static const char* const kStems[] = {"北京", "上海", "中文", "汉字", "alpha", "Beta", "gamma", "Zeta", "ärger", "naïve"};
  if (id % 50 == 0) return {};
  return std::string(kStems[id % 10]) + "-" + std::to_string(id % 37);
}

class CachedIndexSelect : public CachedTableServer {
 protected:
  // The table made with its keys in the index file.
  ObjectInfo* CreateIndexed(const std::string& name, const std::string& create) {
    ObjectInfo* table = Create(name, create);
    if (table == nullptr) return nullptr;
    std::string names;
    for (IndexInfo* index = table->m_pIndexList; index != nullptr; index = index->m_pNext) {
      EXPECT_EQ(index->m_nFileType, kCachedIndexFileKind) << index->m_sIndexName;
      names += (names.empty() ? "" : ", ") + std::string(index->m_sIndexName);
    }
    EXPECT_FALSE(names.empty());
    ignore_[name] = " IGNORE INDEX (" + names + ")";
    return table;
  }

  // `query` with each "{table}" (after the table's name and alias) left
  // out for the query as planned, or made the table's IGNORE INDEX list for
  // the full scan.
  std::string Forced(std::string query, bool full_scan) const {
    for (const auto& [table, ignore] : ignore_) {
      const std::string mark = "{" + table + "}";
      for (size_t at = query.find(mark); at != std::string::npos; at = query.find(mark)) {
        query.replace(at, mark.size(), full_scan ? ignore : "");
      }
    }
    return query;
  }

  // Whether the last SELECT of the client read a table by a full scan.
  bool ScannedWhole(MYSQL* client) {
    SessionInfo* session = runtime_.sessions().FindSession(static_cast<uint32_t>(mysql_thread_id(client)));
    EXPECT_NE(session, nullptr);
    return session != nullptr && session->no_index_used.load() != 0;
  }

  // The rows of `query` as planned and through a full scan, which must be
  // the same (as sorted lists when the query orders nothing); with
  // `by_index` no full scan may have served the planned query.
  std::vector<std::string> SameBothWays(const std::string& query, bool ordered, bool by_index = true) {
    SCOPED_TRACE(query);
    unsigned error = 0;
    std::vector<std::string> scanned = Rows(client_, Forced(query, true), &error);
    EXPECT_EQ(error, 0u) << mysql_error(client_);
    EXPECT_TRUE(ScannedWhole(client_));
    std::vector<std::string> indexed = Rows(client_, Forced(query, false), &error);
    EXPECT_EQ(error, 0u) << mysql_error(client_);
    if (by_index) {
      EXPECT_FALSE(ScannedWhole(client_)) << "no index read it";
    }
    if (!ordered) {
      std::sort(scanned.begin(), scanned.end());
      std::sort(indexed.begin(), indexed.end());
    }
    EXPECT_EQ(indexed, scanned);
    return indexed;
  }

  // Words with ids 1..kWords, placed in a shuffled order.
  void FillWords(ObjectInfo& table) {
    std::vector<int> ids(kWords);
    std::iota(ids.begin(), ids.end(), 1);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(20261218));
    Fill(table, kWords, [&](int i, std::vector<ValueCell>& cells) {
      cells[0] = IntCell(ids[static_cast<size_t>(i)]);
      const std::string word = WordOf(ids[static_cast<size_t>(i)]);
      if (!word.empty()) cells[1] = Text(word);
    });
  }

  // The server with the words table, an INT primary key and a text key,
  // made and filled.
  void StartWithWords() {
    ASSERT_NO_FATAL_FAILURE(Start(true));
    words_ = CreateIndexed("words", "CREATE TABLE words (id INT PRIMARY KEY, name VARCHAR(40), KEY name_key(name))");
    ASSERT_NE(words_, nullptr);
    ASSERT_NO_FATAL_FAILURE(FillWords(*words_));
  }

  std::map<std::string, std::string> ignore_;
  ObjectInfo* words_ = nullptr;
};

TEST_F(CachedIndexSelect, KeyRangesGiveTheRowsOfAFullScanInTheOrderAsked) {
  ASSERT_NO_FATAL_FAILURE(StartWithWords());

  EXPECT_EQ(SameBothWays("SELECT id, name FROM words{words} WHERE id = 5", false),
            std::vector<std::string>{"5|" + WordOf(5)});
  EXPECT_EQ(SameBothWays("SELECT id FROM words{words} WHERE id IN (1999, 7, 3, 7, 5000)", false),
            (std::vector<std::string>{"1999", "3", "7"}));
  EXPECT_EQ(SameBothWays("SELECT COUNT(*) FROM words{words} WHERE id BETWEEN 100 AND 1099", false),
            std::vector<std::string>{"1000"});
  EXPECT_EQ(SameBothWays("SELECT id FROM words{words} WHERE id > 1997 ORDER BY id DESC", true),
            (std::vector<std::string>{"2000", "1999", "1998"}));
  EXPECT_EQ(SameBothWays("SELECT id FROM words{words} WHERE id = 0 OR id > 5000", false), std::vector<std::string>{});
  struct Case {
    const char* query;
    bool ordered;
  } cases[] = {
      {"SELECT id, name FROM words{words} WHERE id < 40 OR id >= 1980", false},
      {"SELECT id, name FROM words{words} WHERE id <= 10 OR id BETWEEN 5 AND 15 OR id IN (12, 3)", false},
      {"SELECT id FROM words{words} WHERE id >= 1500 AND id < 1530 AND name IS NOT NULL", false},
      {"SELECT id, name FROM words{words} WHERE name = '北京-3'", false},
      {"SELECT id, name FROM words{words} WHERE name IN ('中文-1', 'Beta-2', 'naïve-36', 'missing')", false},
      {"SELECT id, name FROM words{words} WHERE name > 'gamma' AND name <= 'ärger-5'", false},
      {"SELECT id, name FROM words{words} WHERE name BETWEEN '上海' AND '中文-9'", false},
      {"SELECT id, name FROM words{words} WHERE name LIKE 'alpha-1%'", false},
      {"SELECT id FROM words{words} WHERE id > 0 ORDER BY id LIMIT 10", true},
      {"SELECT id FROM words{words} WHERE id < 1900 ORDER BY id DESC LIMIT 5, 10", true},
      {"SELECT id, name FROM words{words} WHERE name >= 'B' ORDER BY name, id LIMIT 30", true},
      {"SELECT id, name FROM words{words} WHERE name < 'Zeta' ORDER BY name DESC, id DESC LIMIT 30", true},
      {"SELECT name, COUNT(*) FROM words{words} WHERE name >= '中' GROUP BY name ORDER BY name", true},
      {"SELECT DISTINCT name FROM words{words} WHERE id BETWEEN 300 AND 420 ORDER BY name", true},
  };
  for (const Case& c : cases) EXPECT_FALSE(SameBothWays(c.query, c.ordered).empty()) << c.query;
}

TEST_F(CachedIndexSelect, RandomRangesAgreeWithFullScans) {
  ASSERT_NO_FATAL_FAILURE(StartWithWords());
  std::mt19937 random(94);
  auto id = [&] { return std::to_string(std::uniform_int_distribution<int>(-5, kWords + 5)(random)); };
  auto word = [&] {
    const int n = std::uniform_int_distribution<int>(1, kWords)(random);
    std::string text = WordOf(n);
    // A prefix of a key now and then: a bound between keys.
    if (n % 3 == 0 && text.size() > 2) text.resize(text.size() - 1);
    return "'" + text + "'";
  };
  const char* const kComparisons[] = {"=", "<", "<=", ">", ">="};
  for (int round = 0; round < 150; ++round) {
    const bool on_name = round % 2 == 1;
    const char* column = on_name ? "name" : "id";
    auto bound = [&] { return on_name ? word() : id(); };
    std::string condition;
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
      case 0:
        condition = std::string(column) + " " + kComparisons[random() % 5] + " " + bound();
        break;
      case 1:
        condition = std::string(column) + " BETWEEN " + bound() + " AND " + bound();
        break;
      case 2:
        condition = std::string(column) + " IN (" + bound() + ", " + bound() + ", " + bound() + ")";
        break;
      default:
        condition = std::string(column) + " < " + bound() + " OR " + column + " > " + bound();
        break;
    }
    const bool ordered = round % 3 == 0;
    std::string query = "SELECT id, name FROM words{words} WHERE " + condition;
    if (ordered) query += std::string(" ORDER BY ") + column + (round % 2 == 0 ? " DESC" : "") + ", id LIMIT 25";
    // The planner may find a full scan cheaper: the rows must agree either way.
    SameBothWays(query, ordered, false);
    if (HasFailure()) break;
  }
}

TEST_F(CachedIndexSelect, ANestedLoopReachesItsInnerTableByKey) {
  ASSERT_NO_FATAL_FAILURE(StartWithWords());
  // Each outer row finds its partner by the inner table's primary key, or
  // by its text key (several partners each).
  EXPECT_EQ(SameBothWays("SELECT a.id, b.id FROM words a{words} JOIN words b{words} ON b.id = a.id + 1000 "
                         "WHERE a.id BETWEEN 990 AND 1005",
                         false)
                .size(),
            11u);
  EXPECT_FALSE(SameBothWays("SELECT a.id, b.id, b.name FROM words a{words} JOIN words b{words} ON b.name = a.name "
                            "WHERE a.id IN (3, 50, 77) AND b.id < 400",
                            false)
                   .empty());
  // An outer join reads its inner table by key as well.
  const std::vector<std::string> outer = SameBothWays(
      "SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 1995 WHERE a.id BETWEEN 3 AND 7",
      false);
  for (const char* row : {"3|1998", "4|1999", "5|2000"}) {
    EXPECT_NE(std::find(outer.begin(), outer.end(), row), outer.end()) << row;
  }
}

// The read statements of a sysbench run over its table's shape.
TEST_F(CachedIndexSelect, SysbenchReadStatements) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ObjectInfo* sbtest = CreateIndexed(
      "sbtest1",
      "CREATE TABLE sbtest1 (id INT PRIMARY KEY AUTO_INCREMENT, k INT NOT NULL DEFAULT 0, c CHAR(120) NOT NULL "
      "DEFAULT '', pad CHAR(60) NOT NULL DEFAULT '', KEY k_1(k))");
  ASSERT_NE(sbtest, nullptr);
  constexpr int kRows = 3000;
  std::mt19937 random(7);
  std::vector<int> k(kRows + 1);
  std::vector<std::string> c(kRows + 1);
  auto digits = [&](int groups) {
    std::string text;
    for (int g = 0; g < groups; ++g) {
      if (g > 0) text += '-';
      for (int d = 0; d < 11; ++d) text += static_cast<char>('0' + random() % 10);
    }
    return text;
  };
  for (int id = 1; id <= kRows; ++id) {
    k[static_cast<size_t>(id)] = std::uniform_int_distribution<int>(1, kRows / 4)(random);
    // Every seventh row repeats an earlier c, so DISTINCT has work.
    c[static_cast<size_t>(id)] = id % 7 == 0 ? c[static_cast<size_t>(id - 1)] : digits(10);
  }
  ASSERT_NO_FATAL_FAILURE(Fill(*sbtest, kRows, [&](int i, std::vector<ValueCell>& cells) {
    const auto id = static_cast<size_t>(i + 1);
    cells[0] = IntCell(i + 1);
    cells[1] = IntCell(k[id]);
    cells[2] = Text(c[id]);
    cells[3] = Text(digits(5));
  }));

  EXPECT_EQ(SameBothWays("SELECT c FROM sbtest1{sbtest1} WHERE id = 1234", false), std::vector<std::string>{c[1234]});
  std::vector<std::string> range(c.begin() + 1000, c.begin() + 1100);
  EXPECT_EQ(SameBothWays("SELECT c FROM sbtest1{sbtest1} WHERE id BETWEEN 1000 AND 1099", false).size(), 100u);
  long long sum = 0;
  for (int id = 1000; id <= 1099; ++id) sum += k[static_cast<size_t>(id)];
  EXPECT_EQ(SameBothWays("SELECT SUM(k) FROM sbtest1{sbtest1} WHERE id BETWEEN 1000 AND 1099", false),
            std::vector<std::string>{std::to_string(sum)});
  std::sort(range.begin(), range.end());
  EXPECT_EQ(SameBothWays("SELECT c FROM sbtest1{sbtest1} WHERE id BETWEEN 1000 AND 1099 ORDER BY c", true), range);
  range.erase(std::unique(range.begin(), range.end()), range.end());
  EXPECT_EQ(SameBothWays("SELECT DISTINCT c FROM sbtest1{sbtest1} WHERE id BETWEEN 1000 AND 1099 ORDER BY c", true),
            range);
  // The secondary key.
  std::vector<std::string> with_k;
  for (int id = 1; id <= kRows; ++id) {
    if (k[static_cast<size_t>(id)] == k[77]) with_k.push_back(std::to_string(id));
  }
  EXPECT_EQ(SameBothWays("SELECT id FROM sbtest1{sbtest1} WHERE k = " + std::to_string(k[77]) + " ORDER BY id", true),
            with_k);
}

// Sessions reading through the same indexes at once share the index locks
// and give every one back.
TEST_F(CachedIndexSelect, SessionsReadTheSameIndexesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartWithWords());
  const char* const kQueries[] = {
      "SELECT COUNT(*) FROM words WHERE id BETWEEN 200 AND 1199",
      "SELECT COUNT(*) FROM words WHERE name >= 'alpha' AND name < 'gamma'",
      "SELECT COUNT(*) FROM words a JOIN words b ON b.id = a.id + 1 WHERE a.id < 300",
  };
  unsigned error = 0;
  std::vector<std::string> expected;
  for (const char* query : kQueries) {
    const std::vector<std::string> rows = Rows(client_, query, &error);
    ASSERT_EQ(error, 0u) << mysql_error(client_);
    ASSERT_EQ(rows.size(), 1u) << query;
    expected.push_back(rows[0]);
  }
  EXPECT_EQ(expected[0], "1000");
  constexpr int kSessions = 4;
  std::vector<MYSQL*> clients;
  for (int i = 0; i < kSessions; ++i) {
    clients.push_back(Connect());
    ASSERT_NE(clients.back(), nullptr);
  }
  std::vector<int> wrong(kSessions, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kSessions; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        const size_t q = static_cast<size_t>(round + t) % expected.size();
        unsigned code = 0;
        const std::vector<std::string> rows = Rows(clients[static_cast<size_t>(t)], kQueries[q], &code);
        if (code != 0 || rows != std::vector<std::string>{expected[q]}) ++wrong[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (MYSQL* client : clients) mysql_close(client);
  for (int t = 0; t < kSessions; ++t) EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << t;
  // Every shared hold of the indexes is given back once the statements end.
  for (IndexInfo* index = words_->m_pIndexList; index != nullptr; index = index->m_pNext) {
    IndexLockState* lock = runtime_.index_keys().FindIndexLock(index->m_nIndexID);
    ASSERT_NE(lock, nullptr) << index->m_sIndexName;
    EXPECT_TRUE(WaitUntil([&] { return lock->shared_count.load() == 0; })) << index->m_sIndexName;
  }
}

}  // namespace
}  // namespace trelun::e2e
