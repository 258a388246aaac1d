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
#include <functional>
#include <optional>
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
      {"SELECT id, name FROM words{words} WHERE name > 'alpha' AND name <= 'ärger-5'", false},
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

// An outer row without a partner comes once, its inner columns NULL; one
// with two partners comes twice. The same through the inner table's keys
// and through full scans.
TEST_F(CachedIndexSelect, OuterJoinsKeepTheRowsWithoutPartners) {
  ASSERT_NO_FATAL_FAILURE(StartWithWords());
  struct Case {
    const char* query;
    std::vector<std::string> rows;
  } cases[] = {
      {"SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 1995 "
       "WHERE a.id BETWEEN 4 AND 7",
       {"4|1999", "5|2000", "6|NULL", "7|NULL"}},
      {"SELECT a.id, b.id, b.name FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 5000 "
       "WHERE a.id = 9",
       {"9|NULL|NULL"}},
      // Two partners by the text key: two rows; a NULL key or none within
      // the bound: one.
      {"SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON b.name = a.name AND b.id < 500 "
       "WHERE a.id IN (1901, 1950)",
       {"1901|421", "1901|51", "1950|NULL"}},
      {"SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON b.name = a.name AND b.id < 60 "
       "WHERE a.id IN (1901, 1911)",
       {"1901|51", "1911|NULL"}},
      {"SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON a.name = b.name "
       "WHERE a.id = 1950",
       {"1950|NULL"}},
      // The preserved side of a RIGHT JOIN is the table after it.
      {"SELECT a.id, b.id FROM words a{words} RIGHT JOIN words b{words} ON a.id = b.id + 1995 "
       "WHERE b.id BETWEEN 4 AND 7",
       {"1999|4", "2000|5", "NULL|6", "NULL|7"}},
      // A WHERE over the inner table sees the NULL row: IS NULL keeps only
      // the rows without a partner, a comparison drops them.
      {"SELECT a.id FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 1995 "
       "WHERE a.id BETWEEN 3 AND 8 AND b.id IS NULL",
       {"6", "7", "8"}},
      {"SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 1995 "
       "WHERE a.id BETWEEN 3 AND 8 AND b.id > 1998",
       {"4|1999", "5|2000"}},
      {"SELECT COUNT(*), COUNT(b.id) FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 1990 "
       "WHERE a.id <= 20",
       {"20|10"}},
      // NOT over AND or OR of the inner table's columns decides only once
      // the inner row (or the NULL row) is there, not while the outer row
      // is read.
      {"SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 1995 "
       "WHERE a.id BETWEEN 3 AND 8 AND NOT (b.id = 1999 AND b.id = 2000)",
       {"3|1998", "4|1999", "5|2000"}},
      {"SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 1995 "
       "WHERE a.id BETWEEN 3 AND 8 AND NOT (b.id = 1999 OR a.id = 3)",
       {"5|2000"}},
      {"SELECT a.id, b.id FROM words a{words} LEFT JOIN words b{words} ON b.id = a.id + 1995 "
       "WHERE a.id BETWEEN 3 AND 8 AND NOT (b.id = 1 AND a.id = 4)",
       {"3|1998", "4|1999", "5|2000", "6|NULL", "7|NULL", "8|NULL"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected = c.rows;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SameBothWays(c.query, false, false), expected) << c.query;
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

// NULL keys, read through a numeric key (where an integer's smallest value
// is stored like NULL), a text key, a two-column key and a unique key,
// over several leaves: IS NULL, <=> NULL and IS NOT NULL find exactly their
// rows, no comparison finds NULL, ORDER BY puts NULLs first, MIN and MAX
// pass them over and a join never matches NULL with NULL; each answer is
// the full scan's.
TEST_F(CachedIndexSelect, NullKeysAnswerAsAFullScanDoes) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ObjectInfo* nulls =
      CreateIndexed("nulls", "CREATE TABLE nulls (id INT PRIMARY KEY, d INT, s VARCHAR(20), KEY d_key(d), KEY s_key(s))");
  ASSERT_NE(nulls, nullptr);
  constexpr int kRows = 3000;
  // d: NULL every 7th row, the smallest INT every 101st of the rest, else
  // -25..24; s: NULL every 5th row, '' every 13th of the rest.
  auto d_of = [](int id) -> std::optional<int> {
    if (id % 7 == 0) return std::nullopt;
    if (id % 101 == 0) return INT32_MIN;
    return id % 50 - 25;
  };
  auto s_of = [](int id) -> std::optional<std::string> {
    if (id % 5 == 0) return std::nullopt;
    if (id % 13 == 0) return std::string();
    return std::string(1, static_cast<char>('a' + id % 26)) + std::to_string(id % 9);
  };
  ASSERT_NO_FATAL_FAILURE(Fill(*nulls, kRows, [&](int i, std::vector<ValueCell>& cells) {
    const int id = i + 1;
    cells[0] = IntCell(id);
    if (const std::optional<int> d = d_of(id)) cells[1] = IntCell(*d);
    if (const std::optional<std::string> text = s_of(id)) cells[2] = Text(*text);
  }));
  auto count = [&](const std::function<bool(int)>& holds) {
    int n = 0;
    for (int id = 1; id <= kRows; ++id) n += holds(id) ? 1 : 0;
    return std::vector<std::string>{std::to_string(n)};
  };
  auto d_holds = [&](const std::function<bool(int)>& holds) {
    return count([&](int id) { return d_of(id).has_value() && holds(*d_of(id)); });
  };
  const std::vector<std::string> null_d = count([&](int id) { return !d_of(id).has_value(); });
  struct Case {
    std::string query;
    std::vector<std::string> rows;
    bool by_index;
  } cases[] = {
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d IS NULL", null_d, true},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d <=> NULL", null_d, true},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d IS NOT NULL", d_holds([](int) { return true; }), false},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d = NULL", {"0"}, false},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d < -24", d_holds([](int d) { return d < -24; }), false},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d <= -25", d_holds([](int d) { return d <= -25; }), false},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d < -20", d_holds([](int d) { return d < -20; }), false},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d BETWEEN -2147483648 AND -24", d_holds([](int d) { return d <= -24; }),
       false},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d > 23", d_holds([](int d) { return d > 23; }), true},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d = -2147483648", d_holds([](int d) { return d == INT32_MIN; }), false},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE d IN (3, NULL)", d_holds([](int d) { return d == 3; }), true},
      {"SELECT COUNT(d), COUNT(*) FROM nulls{nulls} WHERE d IS NULL OR d < -24",
       {d_holds([](int d) { return d < -24; })[0] + "|" +
        std::to_string(std::stoi(null_d[0]) + std::stoi(d_holds([](int d) { return d < -24; })[0]))},
       false},
      {"SELECT MIN(d), MAX(d) FROM nulls{nulls} WHERE d IS NULL", {"NULL|NULL"}, true},
      {"SELECT MIN(d), MAX(d) FROM nulls{nulls} WHERE d < 0", {"-2147483648|-1"}, true},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE s IS NULL", count([&](int id) { return !s_of(id).has_value(); }), true},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE s = ''", count([&](int id) { return s_of(id) == std::string(); }), true},
      {"SELECT COUNT(*) FROM nulls{nulls} WHERE s < 'b'", count([&](int id) { return s_of(id) && *s_of(id) < "b"; }),
       true},
      {"SELECT MIN(s), COUNT(s) FROM nulls{nulls} WHERE s <= 'a'",
       {"|" + count([&](int id) { return s_of(id) && *s_of(id) <= "a"; })[0]}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameBothWays(c.query, false, c.by_index), c.rows) << c.query;
  // In the order asked, NULLs first ascending and last descending, the
  // smallest INT after them.
  for (const char* query : {"SELECT id, d FROM nulls{nulls} WHERE d IS NULL OR d < -23 ORDER BY d, id",
                            "SELECT id, d FROM nulls{nulls} WHERE d <= -24 OR d <=> NULL ORDER BY d DESC, id DESC",
                            "SELECT id, s FROM nulls{nulls} WHERE s IS NULL OR s < 'b' ORDER BY s, id LIMIT 700"}) {
    const std::vector<std::string> rows = SameBothWays(query, true, false);
    ASSERT_FALSE(rows.empty()) << query;
    const bool descending = std::string(query).find("DESC") != std::string::npos;
    EXPECT_EQ(rows.front().find("|NULL") != std::string::npos, !descending) << query;
    EXPECT_EQ(rows.back().find("|NULL") != std::string::npos, descending) << query;
  }
  // A join on the nullable key: NULL meets nothing, <=> meets NULL.
  EXPECT_EQ(SameBothWays("SELECT COUNT(*) FROM nulls a{nulls} JOIN nulls b{nulls} ON b.d = a.d WHERE a.id <= 20 AND "
                         "b.id = a.id * 3",
                         false, false),
            count([&](int id) { return id <= 20 && d_of(id) && d_of(id) == d_of(3 * id); }));
  EXPECT_EQ(SameBothWays("SELECT COUNT(*) FROM nulls a{nulls} JOIN nulls b{nulls} ON b.d <=> a.d WHERE a.id <= 20 AND "
                         "b.id = a.id * 3",
                         false, false),
            count([&](int id) { return id <= 20 && d_of(id) == d_of(3 * id); }));
  // Changes found by IS NULL through the index, and keys changed to NULL.
  unsigned error = 0;
  for (const char* change : {"UPDATE nulls SET s = NULL WHERE d IS NULL AND id <= 700",
                             "DELETE FROM nulls WHERE d IS NULL AND id > 2800", "UPDATE nulls SET d = NULL WHERE d = 24"}) {
    Rows(client_, change, &error);
    EXPECT_EQ(error, 0u) << change << ": " << mysql_error(client_);
  }
  EXPECT_EQ(SameBothWays("SELECT COUNT(*) FROM nulls{nulls} WHERE d IS NULL AND s IS NULL", false, false),
            count([&](int id) {
              const bool null_d = (id % 7 == 0 && id <= 2800) || d_of(id) == 24;
              return null_d && ((id % 7 == 0 && id <= 700) || !s_of(id).has_value());
            }));
  EXPECT_EQ(SameBothWays("SELECT COUNT(*) FROM nulls{nulls} WHERE d IS NULL", false, true),
            count([&](int id) { return (id % 7 == 0 && id <= 2800) || d_of(id) == 24; }));
  EXPECT_EQ(SameBothWays("SELECT COUNT(*) FROM nulls{nulls} WHERE d = 24", false, false), std::vector<std::string>{"0"});
}

// NULL in the first and in the second column of a two-column key, and a
// unique key that takes several NULLs beside the smallest INT once.
TEST_F(CachedIndexSelect, NullsInTwoColumnAndUniqueKeys) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_NE(CreateIndexed("pairs", "CREATE TABLE pairs (id INT PRIMARY KEY, a INT, b INT, KEY ab(a, b))"), nullptr);
  ASSERT_NE(CreateIndexed("single", "CREATE TABLE single (id INT PRIMARY KEY, d INT, UNIQUE KEY ud(d))"), nullptr);
  unsigned error = 0;
  Rows(client_,
       "INSERT INTO pairs VALUES (1,NULL,NULL),(2,NULL,1),(3,NULL,-2147483648),(4,1,NULL),(5,1,-2147483648),"
       "(6,1,5),(7,1,NULL),(8,2,NULL),(9,-2147483648,NULL),(10,-2147483648,2),(11,7,7)",
       &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  for (const char* insert : {"INSERT INTO single VALUES (1,NULL),(2,NULL),(3,-2147483648),(4,NULL),(5,5)",
                             "INSERT INTO single VALUES (6,NULL)"}) {
    Rows(client_, insert, &error);
    ASSERT_EQ(error, 0u) << insert << ": " << mysql_error(client_);
  }
  for (const char* duplicate : {"INSERT INTO single VALUES (7,-2147483648)", "INSERT INTO single VALUES (8,5)"}) {
    Rows(client_, duplicate, &error);
    EXPECT_EQ(error, 1062u) << duplicate;
  }
  // The planner reads the table whole where the equal pattern keys look
  // like many rows.
  struct Case {
    const char* query;
    std::vector<std::string> rows;
    bool by_index = true;
  } cases[] = {
      {"SELECT id FROM pairs{pairs} WHERE a IS NULL", {"1", "2", "3"}},
      {"SELECT id FROM pairs{pairs} WHERE a IS NULL AND b IS NULL", {"1"}},
      {"SELECT id FROM pairs{pairs} WHERE a IS NULL AND b = 1", {"2"}},
      {"SELECT id FROM pairs{pairs} WHERE a IS NULL AND b IS NOT NULL", {"2", "3"}},
      {"SELECT id FROM pairs{pairs} WHERE a <=> NULL AND b <=> NULL", {"1"}},
      {"SELECT id FROM pairs{pairs} WHERE a = 1 AND b IS NULL", {"4", "7"}},
      {"SELECT id FROM pairs{pairs} WHERE a = 1 AND b <=> NULL", {"4", "7"}},
      {"SELECT id FROM pairs{pairs} WHERE a = 1 AND b < 5", {"5"}},
      {"SELECT id FROM pairs{pairs} WHERE a = 1 AND b = -2147483648", {"5"}},
      {"SELECT id FROM pairs{pairs} WHERE a = 1 AND b = NULL", {}},
      {"SELECT id FROM pairs{pairs} WHERE a = 1 AND b IN (5, NULL)", {"6"}},
      {"SELECT id FROM pairs{pairs} WHERE a < 2", {"10", "4", "5", "6", "7", "9"}},
      {"SELECT id FROM pairs{pairs} WHERE a = -2147483648", {"10", "9"}, false},
      {"SELECT MIN(b), MAX(b), COUNT(b), COUNT(*) FROM pairs{pairs} WHERE a IS NULL", {"-2147483648|1|2|3"}},
      {"SELECT MIN(b), MAX(b) FROM pairs{pairs} WHERE a = 2", {"NULL|NULL"}},
      {"SELECT id FROM single{single} WHERE d IS NULL", {"1", "2", "4", "6"}},
      {"SELECT id FROM single{single} WHERE d <=> NULL", {"1", "2", "4", "6"}},
      {"SELECT id FROM single{single} WHERE d = -2147483648", {"3"}, false},
      {"SELECT id FROM single{single} WHERE d <= 5", {"3", "5"}},
      {"SELECT MIN(d), MAX(d), COUNT(d) FROM single{single}", {"-2147483648|5|2"}, false},
      {"SELECT COUNT(*) FROM single a{single} JOIN single b{single} ON a.d = b.d", {"2"}, false},
      {"SELECT COUNT(*) FROM pairs a{pairs} JOIN pairs b{pairs} ON a.a = b.a AND a.b = b.b", {"4"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameBothWays(c.query, false, c.by_index), c.rows) << c.query;
  for (const char* query : {"SELECT a, b FROM pairs{pairs} WHERE a = 1 ORDER BY a, b, id",
                            "SELECT a, b FROM pairs{pairs} WHERE a = 1 ORDER BY a DESC, b DESC, id DESC",
                            "SELECT a, b FROM pairs{pairs} WHERE a IS NULL OR a < 2 ORDER BY a, b, id"}) {
    SameBothWays(query, true, false);
  }
  EXPECT_EQ(SameBothWays("SELECT b FROM pairs{pairs} WHERE a = 1 ORDER BY a, b, id", true, false),
            (std::vector<std::string>{"NULL", "NULL", "-2147483648", "5"}));
  EXPECT_EQ(SameBothWays("SELECT b FROM pairs{pairs} WHERE a = 1 ORDER BY a DESC, b DESC, id DESC", true, false),
            (std::vector<std::string>{"5", "-2147483648", "NULL", "NULL"}));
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
