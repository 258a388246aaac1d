// Token-level mutations of valid CREATE TABLE statements: every parse ends
// with a result code, reads no word outside the list (ASan builds), and
// leaves the arena's relative base at 0.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "server/sql/tests/ddl_parser/ddl_fixture.h"

namespace trelun {
namespace {

using MutationTest = testing::DdlFixture;

const char* const kValid[] = {
    "CREATE TABLE IF NOT EXISTS db2.t (id INT UNSIGNED ZEROFILL NOT NULL AUTO_INCREMENT PRIMARY KEY, "
    "name VARCHAR(20) CHARACTER SET gbk COLLATE gbk_bin DEFAULT 'x' COMMENT 'n', "
    "d DECIMAL(10, 2) DEFAULT 0, ts TIMESTAMP(3) DEFAULT NOW() ON UPDATE CURRENT_TIMESTAMP, "
    "e ENUM('a', 'bc'), g INT AS (id + 1) STORED, t TEXT, "
    "UNIQUE KEY u (name(4), d), FULLTEXT (t), KEY ($.\"a\".\"b\"[2](INT)), "
    "CONSTRAINT c1 CHECK (id > 0)) ENGINE = InnoDB DEFAULT CHARSET = gbk TREEFILE = 'idx1' INITRANS 8",
    "CREATE TABLE t (a INT, b BIGINT, KEY USING HASH (a), KEY k (a, b) SEPARATOR BY '|') ROW_FORMAT = COMPACT",
    "CREATE TABLE t LIKE db.s",
    "CREATE TABLE t (LIKE s)",
    "CREATE TABLE t AS SELECT a, b FROM s",
    "CREATE TABLE t (a DOUBLE CHECK (a < 2), b BIT(3)) IGNORE SELECT a, b FROM s",
};

const char* const kVocabulary[] = {"(",      ")",     ",",       ".",       "$",      "[",     "]",
                                   "'x'",    "\"k\"", "`q`",     "1",       "300",    "KEY",   "PRIMARY",
                                   "UNIQUE", "INT",   "VARCHAR", "DEFAULT", "ON",     "NOT",   "NULL",
                                   "AS",     "CHECK", "USING",   "SELECT",  "FROM",   "LIKE",  "ENUM",
                                   "=",      "ANY",   "TEXT",    "COMMENT", "UPDATE", "CONSTRAINT"};

// Cuts at spaces outside single quotes only, so a word can hold several tokens: "DECIMAL(10, 2)"
// gives "DECIMAL(10," and "2)". Quotes stay in the word, and runs of spaces yield no empty words.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (char c : text) {
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

TEST_F(MutationTest, MutatedStatementsEndWithACode) {
  // The fixed seed makes each run build the same mutants, so a failure can be repeated.
  std::mt19937 random(32);
  const DdlClauses sets[] = {testing::StandInClauses(), BuiltInDdlClauses()};
  for (const char* valid : kValid) {
    // Set again for each statement because the last round, 399, leaves the built-in clauses in
    // place.
    clauses_ = sets[0];
    ASSERT_EQ(Parse(valid), 0) << valid;
    const std::vector<std::string> words = Split(valid);
    for (int round = 0; round < 400; ++round) {
      std::vector<std::string> mutated = words;
      const int changes = 1 + static_cast<int>(random() % 3);
      // The emptiness check keeps the modulo below from dividing by zero: a cut to one word
      // followed by an erase leaves none, and the empty text is then parsed too.
      for (int c = 0; c < changes && !mutated.empty(); ++c) {
        const size_t at = random() % mutated.size();
        switch (random() % 4) {
          case 0: mutated.erase(mutated.begin() + static_cast<long>(at)); break;
          case 1: mutated.insert(mutated.begin() + static_cast<long>(at), mutated[at]); break;
          case 2: mutated[at] = kVocabulary[random() % std::size(kVocabulary)]; break;
          // Cuts off everything after the chosen word; at least one word remains, and choosing the
          // last changes nothing.
          default: mutated.resize(at + 1); break;
        }
      }
      const std::string sql = Join(mutated);
      clauses_ = sets[round % 2];
      const int32_t rc = Parse(sql);
      // A mutant may still be valid, so 0 and positive codes both pass; only a negative one fails.
      EXPECT_GE(rc, 0) << sql;
      EXPECT_EQ(arena_.BaseOffset(), 0u) << sql;
    }
  }
}

}  // namespace
}  // namespace trelun
