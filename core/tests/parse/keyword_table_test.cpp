// The keyword table, the word classifier and the CRC-32 of the keyword block.
#include "core/parse/keyword_table.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace trelun {
namespace {

using namespace std::string_literals;

const KeywordBlock& Block() {
  const KeywordBlock* block = GetKeywordTable();
  EXPECT_NE(block, nullptr);
  return *block;
}

// Passes the length along, so NUL bytes inside a word count as part of it. The scratch buffer is
// dropped; a test that looks at it has to call ClassifyWord itself.
KeywordID Classify(const std::string& word, bool ansi_quotes = false) {
  char scratch[kKeywordScratchSize];
  return ClassifyWord(Block(), word.data(), word.size(), scratch, ansi_quotes);
}

// The ids have gaps at 489, 760, 761 and 763 to 999. What remains is 389 + 270 + 1 + 65 = 725 ids.
bool IdInContract(int32_t id) {
  return (id >= 100 && id <= 488) || (id >= 490 && id <= 759) || id == 762 || (id >= 1000 && id <= 1064);
}

TEST(KeywordTable, UniqueNamesAndIdsInTheirRanges) {
  std::set<std::string> names;
  std::set<int32_t> ids;
  const KeywordEntry* entry = KeywordEntries();
  for (; entry->id != 0; ++entry) {
    const std::string name = entry->name;
    EXPECT_GE(name.size(), 2u) << name;
    EXPECT_LE(name.size(), kLongestKeywordName) << name;
    EXPECT_TRUE(IdInContract(entry->id)) << name << " " << entry->id;
    for (size_t i = name.size(); i < sizeof entry->name; ++i) EXPECT_EQ(entry->name[i], '\0') << name;
    names.insert(name);
    ids.insert(entry->id);
  }
  // The loop stopped on the closing entry with id 0, so its distance from the start is the number
  // of keywords.
  EXPECT_EQ(entry - KeywordEntries(), static_cast<ptrdiff_t>(kKeywordCount));
  EXPECT_EQ(entry->name[0], '\0');
  // A set drops duplicates, so a repeated name or id would make its size smaller than the count.
  EXPECT_EQ(names.size(), kKeywordCount);
  EXPECT_EQ(ids.size(), kKeywordCount);
  // Every id of the ranges is taken.
  int32_t in_ranges = 0;
  // The ids are already known to be distinct and inside the ranges, so equal counts leave no id of
  // the ranges unused.
  for (int32_t id = 100; id <= 1064; ++id) in_ranges += IdInContract(id) ? 1 : 0;
  EXPECT_EQ(in_ranges, static_cast<int32_t>(kKeywordCount));
}

TEST(KeywordTable, BucketsHoldAtMostTwoKeywords) {
  const KeywordBlock& block = Block();
  int used = 0;
  int with_two = 0;
  for (uint32_t slot = 0; slot < kKeywordBucketSlots; ++slot) {
    const KeywordBucket& bucket = block.buckets[slot];
    if (slot >= kKeywordBucketsUsed) {
      EXPECT_EQ(bucket.first, nullptr);
      continue;
    }
    // The chain is used only once first is taken, so an empty first must mean an empty bucket.
    if (bucket.first == nullptr) {
      EXPECT_EQ(bucket.chain, nullptr);
      continue;
    }
    ++used;
    if (bucket.chain != nullptr) {
      ++with_two;
      EXPECT_EQ(bucket.chain->next, nullptr) << "slot " << slot;
    }
  }
  // 660 first places and 65 second ones hold all 725 keywords. Both numbers depend on how names
  // spread over the buckets, so a changed keyword or hash can move them.
  EXPECT_EQ(used, 660);
  EXPECT_EQ(with_two, 65);
}

TEST(KeywordTable, EveryKeywordFindsItsOwnId) {
  for (const KeywordEntry* entry = KeywordEntries(); entry->id != 0; ++entry) {
    std::string lower = entry->name;
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char may hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Classify(entry->name), entry->id) << entry->name;
    // Names that start with an underscore or with x' are checked in the table's own spelling only.
    if (lower[0] != '_' && !(lower.size() >= 2 && lower[0] == 'x' && lower[1] == '\'')) {
      EXPECT_EQ(Classify(lower), entry->id) << lower;
    }
  }
}

TEST(WordClassifier, EdgeCases) {
  // plain is the id expected when double quotes mark a string, ansi when they mark a name: "x"
  // gives 2 like 'x' in the first case and 1 like `a` in the second.
  struct Case { std::string word; KeywordID plain; KeywordID ansi; };
  // Many rows are near misses of each other: 0b101 is 6 but 0B101 is 3, while 0x1F and 0X1F are
  // both 7; 2e5 is 4, but 1e has no exponent digits and stays 3. The s suffix keeps trailing NULs
  // in the length, so SELECT with two of them is an ordinary word.
  const Case cases[] = {
      {"select", 100, 100}, {"Select", 100, 100}, {"SELECT", 100, 100},
      {"SELECT\x80", 1, 1}, {"AUTO", 1, 1}, {"AUTOCOMMIT", 304, 304}, {"ORDEY", 381, 381},
      {"a", 1, 1}, {"9", 3, 3}, {".", 15, 15}, {"$", 40, 40}, {"#", 1, 1},
      {std::string(1, '\0'), 5, 5}, {"\x80", 1, 1}, {"_", 1, 1}, {"\\", 1, 1},
      {"''", 42, 42}, {"\"\"", 42, 1}, {"'x'", 2, 2}, {"\"x\"", 2, 1},
      {"0x1F", 7, 7}, {"0X1F", 7, 7}, {"x'1F'", 8, 8}, {"X'1F'", 8, 8},
      {"b'101'", 6, 6}, {"0b101", 6, 6}, {"0B101", 3, 3},
      {".5", 4, 4}, {"1.5", 4, 4}, {"12", 3, 3}, {"0x", 3, 3}, {"1abc", 3, 3},
      // An exponent makes a decimal, as MySQL reads it.
      {"2e5", 4, 4}, {"1e-5", 4, 4}, {"1.5E+3", 4, 4}, {"1e", 3, 3}, {"1e+", 3, 3},
      {"->", 29, 29}, {"->>", 50, 50}, {"<=>", 51, 51}, {"<-", 30, 30}, {"==", 1, 1},
      {"!=", 32, 32}, {"<>", 32, 32}, {">=", 35, 35}, {"<=", 36, 36}, {":=", 37, 37},
      {"||", 22, 22}, {"&&", 43, 43}, {"<<", 47, 47}, {">>", 48, 48},
      {"`$`", 40, 40}, {"\"$\"", 2, 40}, {"`a`", 1, 1}, {"`$x`", 1, 1},
      {"SELECT\0\0"s, 1, 1}, {"IN\0"s, 1, 1},
      {"SELECTED", 1, 1}, {"SELEC", 1, 1}, {"_UTF8MB4", 1061, 1061},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Classify(c.word, false), c.plain) << c.word;
    EXPECT_EQ(Classify(c.word, true), c.ansi) << c.word;
  }
}

TEST(WordClassifier, LongWordsAreNeverKeywords) {
  // The first 27 characters spell a keyword followed by padding.
  std::string word = "SQL_CALC_FOUND_ROWS";
  word.resize(27, 'X');
  EXPECT_EQ(Classify(word), 1);
  EXPECT_EQ(Classify(word + "Y"), 1);
  EXPECT_EQ(Classify("1" + std::string(30, '0')), 3);
  // The point comes after 31 digits, so a number's form must be read from the whole word, beyond
  // the length where keywords end.
  EXPECT_EQ(Classify("1" + std::string(30, '0') + ".5"), 4);
  EXPECT_EQ(Classify("1" + std::string(30, '0') + "e-5"), 4);
  EXPECT_EQ(Classify("'" + std::string(30, 'a') + "'"), 2);
  EXPECT_EQ(Classify("\"" + std::string(30, 'a') + "\"", true), 1);
  EXPECT_EQ(Classify("X'" + std::string(30, 'A') + "'"), 8);
}

TEST(WordClassifier, ScratchHoldsTheUpperCasedWord) {
  char scratch[kKeywordScratchSize];
  // The filler makes the zeros checked below count as written by the call and not left there by
  // chance.
  std::memset(scratch, 0x55, sizeof scratch);
  ASSERT_EQ(ClassifyWord(Block(), "comment", 7, scratch, false), 247);
  EXPECT_STREQ(scratch, "COMMENT");
  for (int i = 7; i < 11; ++i) EXPECT_EQ(scratch[i], '\0');
  EXPECT_EQ(GetKeywordID(Block(), "", 0), 42);
  EXPECT_EQ(GetKeywordID(Block(), "from", 4), 204);
}

TEST(Crc32, CheckValueAndZlib) {
  const KeywordBlock& block = Block();
  EXPECT_EQ(ComputeCrc32(block, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(ComputeCrc32(block, "", 0), 0u);
  // The fixed seed gives the same 200 inputs in each run, so a mismatch can be repeated.
  std::mt19937 random(22);
  for (int round = 0; round < 200; ++round) {
    std::vector<uint8_t> bytes(random() % 3000);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // The inner call fetches zlib's start value. Lengths run from 0 to 2999, and for an empty
    // vector both sides must give 0.
    const uLong expected = crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size()));
    EXPECT_EQ(ComputeCrc32(block, bytes.data(), bytes.size()), static_cast<uint32_t>(expected));
  }
}

}  // namespace
}  // namespace trelun
