// Text beyond ASCII under the case-insensitive collations (utf8mb4_general_ci,
// utf8_general_ci, utf8mb4_unicode_ci): every letter with a case folds, and
// accents fold as MySQL 5.7 folds them ('é' = 'É' = 'e', 'Éclair' sorts
// among the E's), ideographs keep their pinyin order, and _bin collations
// compare bytes with trailing spaces not counting. A case table of MySQL
// 5.7's answers; a property test that a unique key, ORDER BY, GROUP BY,
// "=" and "<" agree, through each kind of key and without one, with an
// order the test defines by itself; and keys stored in an older order made
// again by the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/service_host/memory_tables.h"

namespace trelun::e2e {
namespace {

class LetterWeights : public MemoryTables {
 protected:
  void Exec(const std::string& statement) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
};

// MySQL 5.7's answers, through a key and without one, in cached and memory
// tables.
TEST_F(LetterWeights, AnswersAsMySqlDoes) {
  for (const std::string place : {"", " DATAFILE 'Mem'"}) {
    SCOPED_TRACE(place);
    ASSERT_NO_FATAL_FAILURE(Exec("DROP TABLE IF EXISTS w"));
    ASSERT_NO_FATAL_FAILURE(Exec("DROP TABLE IF EXISTS names"));
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE w (id INT PRIMARY KEY, g VARCHAR(20), KEY kg (g))" + place));
    ASSERT_NO_FATAL_FAILURE(Exec(
        "INSERT INTO w VALUES (1,'zebra'), (2,'\xC3\x89" "clair'), (3,'apple'), (4,'\xC3\x98rsted'), (5,'\xC3\xA9" "clat'),"
        " (6,'e'), (7,'E'), (8,'\xC3\xA9'), (9,'\xC3\x89 '), (10,'f'), (11,'\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1'),"
        " (12,'\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91'), (13,'\xD1\x91\xD0\xB6'), (14,'\xD0\x81\xD0\x96'),"
        " (15,'\xE5\x81\x9A'), (16,'\xE9\x98\xBF')"));
    struct Case {
      std::string query;
      std::string answer;
    } const cases[] = {
        {"SELECT 'é' = 'É', 'é' = 'e', 'É' = 'E', 'é' = 'è', 'ñ' = 'N', 'ç' = 'C', 'Å' = 'a'", "1|1|1|1|1|1|1"},
        {"SELECT 'Éclair' < 'zebra', 'ÉCLAIR' = 'eclair', 'josé' = 'JOSE ', 'ø' = 'o', 'ÿ' = 'Y'", "1|1|1|0|1"},
        {"SELECT 'ΣΟΦΙΑ' = 'σοφία', 'ς' = 'Σ', 'ЁЖ' = 'ёж', 'Я' = 'я'", "1|1|1|1"},
        {"SELECT '阿' < '做', 'a' < '阿', 'É' < '_', 'e' < 'f' ", "1|1|1|1"},
        {"SELECT _utf8mb4'é' COLLATE utf8mb4_unicode_ci = 'E', _utf8mb4'é' COLLATE utf8mb4_bin = 'e',"
         " _utf8mb4'é ' COLLATE utf8mb4_bin = 'é'", "1|0|1"},
        {"SELECT STRCMP('Éclair', 'eclair'), STRCMP('éa', 'eb'), FIELD('É', 'x', 'e'), 'é' IN ('E', 'x')", "0|-1|2|1"},
        {"SELECT id FROM w WHERE g = 'E' ORDER BY id", "6;7;8;9"},
        {"SELECT id FROM w FORCE INDEX (kg) WHERE g = 'e' ORDER BY id", "6;7;8;9"},
        {"SELECT id FROM w IGNORE INDEX (kg) WHERE g = 'e' ORDER BY id", "6;7;8;9"},
        {"SELECT id FROM w FORCE INDEX (kg) WHERE g = 'ECLAIR'", "2"},
        {"SELECT id FROM w FORCE INDEX (kg) WHERE g > 'e' AND g < 'f' ORDER BY id", "2;5"},
        {"SELECT id FROM w IGNORE INDEX (kg) WHERE g > 'e' AND g < 'f' ORDER BY id", "2;5"},
        {"SELECT id FROM w FORCE INDEX (kg) WHERE g = 'ΣΟΦΊΑ'", "11;12"},
        {"SELECT id FROM w WHERE g = 'ЕЖ' ORDER BY id", "13;14"},
        {"SELECT g FROM w WHERE id IN (1,2,3,4,5,10,15,16) ORDER BY g",
         "apple;\xC3\x89" "clair;\xC3\xA9" "clat;f;zebra;\xC3\x98rsted;\xE9\x98\xBF;\xE5\x81\x9A"},
        {"SELECT g FROM w FORCE INDEX (kg) WHERE id IN (1,2,3,4,5,10,15,16) ORDER BY g",
         "apple;\xC3\x89" "clair;\xC3\xA9" "clat;f;zebra;\xC3\x98rsted;\xE9\x98\xBF;\xE5\x81\x9A"},
        {"SELECT MIN(id), COUNT(*) FROM w GROUP BY g ORDER BY MIN(id)",
         "1|1;2|1;3|1;4|1;5|1;6|4;10|1;11|2;13|2;15|1;16|1"},
        {"SELECT COUNT(DISTINCT g) FROM w", "11"},
        {"SELECT COUNT(*) FROM (SELECT DISTINCT g FROM w) d", "11"},
        {"SELECT COUNT(*) FROM w a JOIN w b ON a.g = b.g", "32"},
        {"SELECT MIN(g), MAX(g) FROM w WHERE id BETWEEN 1 AND 5", "apple|\xC3\x98rsted"},
    };
    for (const Case& c : cases) EXPECT_EQ(Answer(Run(c.query)), c.answer) << c.query;
    // A unique key refuses a name that differs in case, accents or
    // trailing spaces only; under utf8mb4_bin only the trailing spaces.
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE names (id INT PRIMARY KEY, n VARCHAR(20) UNIQUE,"
                                 " b VARCHAR(20) COLLATE utf8mb4_bin UNIQUE, u VARCHAR(20) CHARACTER SET utf8"
                                 " COLLATE utf8_general_ci UNIQUE, c VARCHAR(20) COLLATE utf8mb4_unicode_ci UNIQUE)" +
                                 place));
    ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO names VALUES (1, 'josé', 'josé', 'josé', 'josé')"));
    struct Insert {
      const char* column;
      const char* value;
      unsigned error;
    } const inserts[] = {
        {"n", "JOSÉ", 1062}, {"n", "jose", 1062}, {"n", "JOSÈ", 1062}, {"n", "José  ", 1062}, {"n", "josf", 0},
        {"u", "JOSÉ", 1062}, {"u", "Jose", 1062}, {"c", "JOSÉ", 1062}, {"c", "josë", 1062},
        {"b", "JOSÉ", 0},    {"b", "jose", 0},    {"b", "josé ", 1062},
    };
    int id = 2;
    for (const Insert& insert : inserts) {
      const std::string statement = "INSERT INTO names (id, " + std::string(insert.column) + ") VALUES (" +
                                    std::to_string(id++) + ", '" + insert.value + "')";
      EXPECT_EQ(Run(statement).error, insert.error) << statement;
    }
    EXPECT_EQ(Answer(Run("SELECT id FROM names WHERE n = 'JOSE'")), "1");
    // An IN list on a _bin key is as many lookups as the key tells apart.
    for (const char* hint : {"FORCE INDEX (b)", "IGNORE INDEX (b)"}) {
      EXPECT_EQ(Answer(Run(std::string("SELECT id FROM names ") + hint +
                           " WHERE b IN ('josé', 'JOSÉ', 'jose', 'JOSE') ORDER BY b")),
                "11;12;1")
          << hint;
    }
  }
}

// One character of the texts the property test draws, with the place the
// test itself gives it: letters by the capital they fold to, accents off;
// letters without a folded form after every ASCII character; ideographs by
// pinyin (阿 a, 中 and 钟 zhong, 做 zuo; 中 before 钟 by code point).
struct Glyph {
  const char* text;
  int weight;
};

constexpr Glyph kGlyphs[] = {
    {"a", 'A'},     {"A", 'A'},      {"á", 'A'},      {"Â", 'A'},    {"ä", 'A'},    {"e", 'E'},    {"E", 'E'},
    {"é", 'E'},     {"É", 'E'},      {"è", 'E'},      {"ê", 'E'},    {"c", 'C'},    {"ç", 'C'},    {"Ç", 'C'},
    {"n", 'N'},     {"ñ", 'N'},      {"Ñ", 'N'},      {"o", 'O'},    {"Ö", 'O'},    {"ó", 'O'},    {"u", 'U'},
    {"ü", 'U'},     {"Ú", 'U'},      {"z", 'Z'},      {"Z", 'Z'},    {"0", '0'},    {"7", '7'},    {"!", '!'},
    {"-", '-'},     {".", '.'},      {"_", '_'},      {" ", ' '},    {"ø", 0xD8},   {"Ø", 0xD8},   {"α", 0x391},
    {"Α", 0x391},   {"ά", 0x391},    {"σ", 0x3A3},    {"ς", 0x3A3},  {"Σ", 0x3A3},  {"е", 0x415},  {"Е", 0x415},
    {"ё", 0x415},   {"ж", 0x416},    {"Ж", 0x416},    {"阿", 0x4E00}, {"中", 0x4E01}, {"钟", 0x4E02}, {"做", 0x4E03},
};

struct Drawn {
  std::string text;
  std::vector<int> key;  // the weights, trailing spaces off
};

// Every character of the set sorts after a space, so a shorter text padded
// with spaces compares as the two texts without their trailing spaces, a
// prefix first.
Drawn Draw(std::mt19937& random) {
  Drawn drawn;
  const int length = static_cast<int>(random() % 7);
  for (int i = 0; i < length; ++i) {
    const Glyph& glyph = kGlyphs[random() % std::size(kGlyphs)];
    drawn.text += glyph.text;
    drawn.key.push_back(glyph.weight);
  }
  if (random() % 4 == 0) {
    drawn.text.append(random() % 3 + 1, ' ');
    drawn.key.resize(drawn.key.size() + 1, ' ');
  }
  while (!drawn.key.empty() && drawn.key.back() == ' ') drawn.key.pop_back();
  return drawn;
}

// Random texts into a table with a unique key and one with plain keys (a
// B-tree and, in a memory table, a hash key): the unique key takes the
// first text of each class of equal ones and refuses the rest, ORDER BY
// gives the classes in the test's order, GROUP BY one group per class, and
// "=" and "<" find the same rows through each key and without one.
TEST_F(LetterWeights, KeysSortsGroupsAndComparisonsAgreeWithOneOrder) {
  struct Layout {
    std::string column;
    std::string place;
    std::string hash_key;
  } const layouts[] = {
      {"VARCHAR(40)", "", ""},
      {"VARCHAR(40) CHARACTER SET utf8 COLLATE utf8_general_ci", "", ""},
      {"VARCHAR(40) COLLATE utf8mb4_unicode_ci", " DATAFILE 'Mem'", ", KEY hg (g) USING HASH"},
      {"VARCHAR(40)", " DATAFILE 'Mem'", ", KEY hg (g) USING HASH"},
  };
  std::mt19937 random(128);
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.column + layout.place);
    ASSERT_NO_FATAL_FAILURE(Exec("DROP TABLE IF EXISTS pu"));
    ASSERT_NO_FATAL_FAILURE(Exec("DROP TABLE IF EXISTS pg"));
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE pu (id INT PRIMARY KEY, k " + layout.column + ", UNIQUE KEY uk (k))" +
                                 layout.place));
    ASSERT_NO_FATAL_FAILURE(Exec("CREATE TABLE pg (id INT PRIMARY KEY, g " + layout.column + ", KEY kg (g)" +
                                 layout.hash_key + ")" + layout.place));
    std::vector<Drawn> drawn;
    std::map<std::vector<int>, std::vector<int>> classes;  // the ids of each class, by the test's order
    for (int id = 1; id <= 240; ++id) {
      drawn.push_back(Draw(random));
      const Drawn& d = drawn.back();
      const bool first = classes.find(d.key) == classes.end();
      classes[d.key].push_back(id);
      const std::string values = "(" + std::to_string(id) + ", '" + d.text + "')";
      EXPECT_EQ(Run("INSERT INTO pu VALUES " + values).error, first ? 0u : 1062u) << d.text;
      ASSERT_NO_FATAL_FAILURE(Exec("INSERT INTO pg VALUES " + values));
    }
    std::string sorted;
    std::string groups;
    for (const auto& [key, ids] : classes) {
      sorted += (sorted.empty() ? "" : ";") + std::to_string(ids.front());
      groups += (groups.empty() ? "" : ";") + std::to_string(ids.front()) + "|" + std::to_string(ids.size());
    }
    EXPECT_EQ(Answer(Run("SELECT id FROM pu ORDER BY k")), sorted);
    EXPECT_EQ(Answer(Run("SELECT id FROM pu FORCE INDEX (uk) WHERE k >= '' ORDER BY k")), sorted);
    EXPECT_EQ(Answer(Run("SELECT id FROM pu IGNORE INDEX (uk) ORDER BY k DESC LIMIT 1")),
              std::to_string(classes.rbegin()->second.front()));
    // Groups listed in the test's order through ORDER BY on the group.
    EXPECT_EQ(Answer(Run("SELECT MIN(id), COUNT(*) FROM pg GROUP BY g ORDER BY g")), groups);
    EXPECT_EQ(Answer(Run("SELECT COUNT(DISTINCT g) FROM pg")), std::to_string(classes.size()));
    // "=" and "<" against some of the texts, through each key and by a scan.
    std::vector<std::string> hints = {"FORCE INDEX (kg)", "IGNORE INDEX (kg)"};
    if (!layout.hash_key.empty()) hints.push_back("FORCE INDEX (hg)");
    for (size_t probe = 0; probe < drawn.size(); probe += 7) {
      const Drawn& d = drawn[probe];
      size_t equal = 0;
      size_t below = 0;
      for (const auto& [key, ids] : classes) {
        if (key == d.key) equal = ids.size();
        if (key < d.key) below += ids.size();
      }
      for (const std::string& hint : hints) {
        EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM pg " + hint + " WHERE g = '" + d.text + "'")),
                  std::to_string(equal))
            << hint << " = " << d.text;
        if (hint == "FORCE INDEX (hg)") continue;
        EXPECT_EQ(Answer(Run("SELECT COUNT(*) FROM pg " + hint + " WHERE g < '" + d.text + "'")),
                  std::to_string(below))
            << hint << " < " << d.text;
      }
    }
  }
}

constexpr const char* kOlderOrderLine = "301000037";
constexpr size_t kKeyOrderOffset = 70;

// Index files whose keys were made in an older order of text: the start
// makes their keys again from the rows (one log line per index) and marks
// the files, so the start after it makes none. To tell keys made again
// from keys kept, the stopped instance's index files get a key that no row
// holds: 'qzvxé' becomes 'qzvxyy' (as many bytes) wherever they hold it.
class OlderKeyOrder : public LetterWeights {
 protected:
  bool SharesInstance() const override { return false; }
  size_t LogCount(const char* code) {
    const std::string text = FilesText(LogFolder(), "");
    size_t n = 0;
    for (size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) ++n;
    return n;
  }
  std::string FilePath(const char* name) const { return home_ + "Data/Trelun/" + name; }
  uint8_t KeyOrderOf(const char* name) const {
    std::ifstream in(FilePath(name), std::ios::binary);
    in.seekg(kKeyOrderOffset);
    char mark = 0;
    in.get(mark);
    return static_cast<uint8_t>(mark);
  }
  // Marks the file older and changes its stored keys as said; the count
  // of keys changed.
  size_t MakeOlder(const char* name) {
    std::fstream file(FilePath(name), std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    bytes[kKeyOrderOffset] = 0;
    const std::string from = "qzvx\xC3\xA9";
    size_t changed = 0;
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1), ++changed) {
      bytes.replace(at, from.size(), "qzvxyy");
    }
    file.seekp(0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(file.good()) << name;
    return changed;
  }
  void ExpectFound() {
    for (const char* hint : {"FORCE INDEX (kg)", "IGNORE INDEX (kg)"}) {
      for (const char* table : {"oc", "om"}) {
        const std::string from = std::string(" FROM ") + table + " " + hint;
        EXPECT_EQ(Answer(Run("SELECT id" + from + " WHERE g = 'QZVXE' ORDER BY id")), "2;3") << from;
        EXPECT_EQ(Answer(Run("SELECT COUNT(*)" + from + " WHERE g = 'qzvxyy'")), "0") << from;
      }
    }
    for (const char* table : {"oc", "om"}) {
      EXPECT_EQ(Answer(Run(std::string("SELECT id FROM ") + table + " FORCE INDEX (uk) WHERE u = 'QZVXE'")), "2");
    }
    EXPECT_EQ(Answer(Run("SELECT id FROM om FORCE INDEX (hg) WHERE g = 'qzvxÉ' ORDER BY id")), "2;3");
    EXPECT_EQ(Run("INSERT INTO oc VALUES (9, 'QZVXÈ', 'QZVXÈ')").error, 1062u);
    EXPECT_EQ(Run("INSERT INTO om VALUES (9, 'QZVXÈ', 'QZVXÈ')").error, 1062u);
  }
};

TEST_F(OlderKeyOrder, StartMakesTheKeysAgainAndMarksTheFiles) {
  for (const char* statement :
       {"CREATE TABLE oc (id INT PRIMARY KEY, g VARCHAR(20), u VARCHAR(20), KEY kg (g), UNIQUE KEY uk (u))",
        "CREATE TABLE om (id INT PRIMARY KEY, g VARCHAR(20), u VARCHAR(20), KEY kg (g), UNIQUE KEY uk (u),"
        " KEY hg (g) USING HASH) DATAFILE 'Mem'"}) {
    ASSERT_NO_FATAL_FAILURE(Exec(statement));
  }
  for (const char* table : {"oc", "om"}) {
    ASSERT_NO_FATAL_FAILURE(Exec(std::string("INSERT INTO ") + table +
                                 " VALUES (1, 'abc', 'abc'), (2, 'qzvxé', 'qzvxé'), (3, 'QZVXE', 'x')"));
  }
  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  // Files made with the present order say so from their first index on.
  EXPECT_EQ(LogCount(kOlderOrderLine), 0u);
  for (const char* file : {"keys.dbf", "tree.dbf", "hash.dbf"}) EXPECT_EQ(KeyOrderOf(file), 1) << file;
  ASSERT_NO_FATAL_FAILURE(ExpectFound());

  mysql_close(client_);
  client_ = nullptr;
  ASSERT_EQ(Config("stop").exit_code, 0);
  EXPECT_GT(MakeOlder("keys.dbf"), 0u);
  EXPECT_GT(MakeOlder("tree.dbf"), 0u);
  (void)MakeOlder("hash.dbf");  // a hash key may keep no text
  ASSERT_NO_FATAL_FAILURE(StartAndConnect());
  ASSERT_EQ(Run("USE shop").error, 0u);
  // Two keys of oc, three of om, and their primary keys.
  EXPECT_EQ(LogCount(kOlderOrderLine), 7u) << FilesText(LogFolder(), "");
  ASSERT_NO_FATAL_FAILURE(ExpectFound());

  ASSERT_NO_FATAL_FAILURE(RestartInShop());
  EXPECT_EQ(LogCount(kOlderOrderLine), 7u);
  for (const char* file : {"keys.dbf", "tree.dbf", "hash.dbf"}) EXPECT_EQ(KeyOrderOf(file), 1) << file;
  ASSERT_NO_FATAL_FAILURE(ExpectFound());
}

}  // namespace
}  // namespace trelun::e2e
