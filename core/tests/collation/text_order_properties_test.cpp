// Properties every consumer of the text order relies on, over random byte
// strings from a fixed seed (well-formed and ill-formed UTF-8, spaces, tabs
// and NULs, letters in both cases, ideographs): the order is antisymmetric
// and transitive, and texts it calls equal hash equally in every hash that
// keys values (grouping, hash joins, value-key maps, unique and disk index
// keys), and sort, group and compare equal in the predicates too. The same
// holds for texts of binary collations and for BLOBs, which order their
// bytes as memcmp does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/collation/collation.h"
#include "core/collation/text_case_setting.h"
#include "core/maps/value_key_equal.h"
#include "core/maps/value_key_hash.h"
#include "core/rows/cell_order.h"
#include "core/tests/support/like_compiled.h"
#include "core/text/text_compare.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/compare/value_hash.h"
#include "platform/utf8_char.h"

namespace trelun {
namespace {

int Sign(int32_t value) { return (value > 0) - (value < 0); }

std::string RandomText(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "a", "A", "b", "B", "z", "Z", "_", "[", "`", "~", "!", "0", " ", " ", " ", "\t",
      std::string(1, '\0'), "\x01", "中", "钟", "阿", "做", "é", "É", "😀", "\xE4\xB8", "\xE4",
      "\x80", "\xA9", "\xBF", "\xC0\x80", "\xED\xA0\x80", "\xFF", "\xC3"};
  std::string text;
  for (int n = static_cast<int>(random() % 7); n > 0; --n) text += pieces[random() % pieces.size()];
  return text;
}

// Texts and close variants of them (another letter case, trailing spaces or
// NULs, a cut end), so that equal and nearly equal texts meet often.
std::vector<std::string> TextPool() {
  std::mt19937 random(20261217);
  std::vector<std::string> pool;
  for (int i = 0; i < 200; ++i) {
    const std::string base = RandomText(random);
    pool.push_back(base);
    std::string variant = base;
    for (char& c : variant) {
      if (std::isalpha(static_cast<unsigned char>(c)) && random() % 2 == 0) c ^= 0x20;
    }
    pool.push_back(variant + std::string(random() % 3, ' '));
    pool.push_back(base + std::string(random() % 2, '\0'));
    pool.push_back(base.substr(0, random() % (base.size() + 1)) + RandomText(random));
  }
  return pool;
}

// A VARCHAR cell over the text, its length counting the NUL after it.
ValueCell TextCell(const std::string& text, uint8_t collation) {
  ValueCell cell{};
  cell.SetStringRef(text.data(), static_cast<uint32_t>(text.size() + 1), collation);
  return cell;
}

// A BLOB cell over exactly the bytes of the text.
ValueCell BlobCell(const std::string& bytes) {
  ValueCell cell{};
  cell.type = ValueType::Blob;
  cell.StoreText(bytes.data());
  cell.length = static_cast<uint32_t>(bytes.size());
  return cell;
}

std::string WithoutTrailingNuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Two texts of the pool for a failure message: streamed only when a check
// fails, so the hundreds of thousands of passing pairs print nothing.
struct TextPair {
  const std::string& a;
  const std::string& b;
};

std::ostream& operator<<(std::ostream& out, const TextPair& pair) {
  return out << testing::PrintToString(pair.a) << " " << testing::PrintToString(pair.b);
}

// The byte order: std::string compares its chars as unsigned bytes.
int ByteOrder(const std::string& a, const std::string& b) { return Sign(a.compare(b)); }

// The order the six predicates give a pair: -1, 0 or 1, and 2 when they do
// not form one (none of <, =, > holds, or they contradict each other).
int PredicateOrder(const ValueCell& a, const ValueCell& b) {
  const int lt = CompareLess(a, b);
  const int eq = CompareEqual(a, b);
  const int gt = CompareGreater(a, b);
  if (lt + eq + gt != 1 || CompareLessEqual(a, b) != (lt | eq) || CompareGreaterEqual(a, b) != (gt | eq) ||
      CompareNotEqual(a, b) != (lt | gt)) {
    return 2;
  }
  return gt - lt;
}

uint64_t PrefixHash(const ValueCell& cell) {
  uint64_t h = 0;
  AddValueHashPrefix(cell, h);
  return h;
}

struct NamedOrder {
  const char* name;
  std::function<int(const std::string&, const std::string&)> order;
};

std::vector<NamedOrder> Orders() {
  auto charCompare = [](int32_t kind) {
    return [kind](const std::string& a, const std::string& b) {
      return Sign(CharCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                              static_cast<int32_t>(b.size()), false, kind));
    };
  };
  auto utf8Text = [](bool binary) {
    return [binary](const std::string& a, const std::string& b) {
      // A length of 0 would mean "up to the NUL": the empty text is passed
      // as a NUL of length 1.
      return Sign(CompareUtf8Text(a.empty() ? "" : a.data(), a.empty() ? 1 : a.size(),
                                  b.empty() ? "" : b.data(), b.empty() ? 1 : b.size(), binary));
    };
  };
  auto cells = [](auto make, auto order) {
    return [make, order](const std::string& a, const std::string& b) { return order(make(a), make(b)); };
  };
  auto text = [](uint8_t collation) {
    return [collation](const std::string& t) { return TextCell(t, collation); };
  };
  auto sortOrder = [](const ValueCell& a, const ValueCell& b) { return CompareCellOrder(a, b); };
  return {{"collation", charCompare(0)},
          {"binary collation", charCompare(kBinaryColumnKind)},
          {"padded binary collation", charCompare(kPaddedBinaryColumnKind)},
          {"CompareUtf8Text", utf8Text(false)},
          {"CompareUtf8Text binary", utf8Text(true)},
          {"sort order of binary texts", cells(text(kCollationBinary), sortOrder)},
          {"sort order of _bin texts", cells(text(kCollationPaddedBinary), sortOrder)},
          {"predicates of _bin texts", cells(text(kCollationPaddedBinary), PredicateOrder)},
          {"predicates of binary texts", cells(text(kCollationBinaryNumber), PredicateOrder)},
          {"sort order of BLOBs", cells(BlobCell, sortOrder)},
          {"predicates of BLOBs", cells(BlobCell, PredicateOrder)}};
}

class TextOrderProperties : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override { SetTextCaseSensitive(GetParam()); }
  void TearDown() override { SetTextCaseSensitive(0); }
};

TEST_P(TextOrderProperties, AntisymmetricAndTransitive) {
  const std::vector<std::string> pool = TextPool();
  std::mt19937 random(1217);
  for (const NamedOrder& o : Orders()) {
    SCOPED_TRACE(o.name);
    for (const std::string& a : pool) {
      for (int k = 0; k < 40; ++k) {
        const std::string& b = pool[random() % pool.size()];
        ASSERT_EQ(o.order(a, b), -o.order(b, a))
            << testing::PrintToString(a) << " " << testing::PrintToString(b);
      }
    }
    for (int k = 0; k < 200000; ++k) {
      const std::string& a = pool[random() % pool.size()];
      const std::string& b = pool[random() % pool.size()];
      const std::string& c = pool[random() % pool.size()];
      const int ab = o.order(a, b);
      const int bc = o.order(b, c);
      if (ab <= 0 && bc <= 0) {
        ASSERT_EQ(o.order(a, c), ab + bc == 0 ? 0 : -1)
            << testing::PrintToString(a) << " " << testing::PrintToString(b) << " "
            << testing::PrintToString(c);
      }
    }
  }
}

// The binary rule and BLOBs order bytes as memcmp does, a prefix first; a
// text's trailing NULs are no part of it, every byte of a BLOB is.
TEST_P(TextOrderProperties, BinaryTextsAndBlobsFollowTheByteOrder) {
  const std::vector<std::string> pool = TextPool();
  std::mt19937 random(2512);
  for (const std::string& a : pool) {
    for (int k = 0; k < 40; ++k) {
      const std::string& b = pool[random() % pool.size()];
      const TextPair pair{a, b};
      const int texts = ByteOrder(WithoutTrailingNuls(a), WithoutTrailingNuls(b));
      ASSERT_EQ(Sign(CharCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                                 false, kBinaryColumnKind)),
                texts)
          << pair;
      ASSERT_EQ(CompareBlobBytes(BlobCell(a), BlobCell(b)), ByteOrder(a, b)) << pair;
      // A BLOB against a text of either collation: the text's bytes.
      for (uint8_t collation : {uint8_t{0}, kCollationBinary}) {
        const int mixed = ByteOrder(a, WithoutTrailingNuls(b));
        ASSERT_EQ(PredicateOrder(BlobCell(a), TextCell(b, collation)), mixed) << pair;
        ASSERT_EQ(PredicateOrder(TextCell(b, collation), BlobCell(a)), -mixed) << pair;
        ASSERT_EQ(CheckValueEqual(TextCell(b, collation), BlobCell(a), TextOrder::kCollation),
                  mixed == 0 ? kEqualityTrue : kEqualityFalse)
            << pair;
      }
    }
  }
}

// Texts the order calls equal land in one bucket of every keyed structure,
// and the predicates and the sort order see them as the order does.
TEST_P(TextOrderProperties, EqualTextsHashEquallyAndAgreeEverywhere) {
  const std::vector<std::string> pool = TextPool();
  size_t equalPairs = 0;
  for (uint8_t collation : {uint8_t{0}, kCollationBinary, kCollationBinaryNumber, kCollationPaddedBinary}) {
    SCOPED_TRACE(static_cast<int>(collation));
    const TextOrder text_order = TextOrderOfCollationByte(collation);
    const int32_t kind = ColumnKindOf(text_order);
    for (size_t i = 0; i < pool.size(); ++i) {
      for (size_t j = 0; j < pool.size(); ++j) {
        const std::string& a = pool[i];
        const std::string& b = pool[j];
        const int order = Sign(CharCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                           static_cast<int32_t>(b.size()), false, kind));
        const ValueCell x = TextCell(a, collation);
        const ValueCell y = TextCell(b, collation);
        ASSERT_EQ(CompareCellOrder(x, y), order) << testing::PrintToString(a) << " " << testing::PrintToString(b);
        ASSERT_EQ(CompareEqual(x, y), order == 0 ? 1 : 0) << testing::PrintToString(a) << " " << testing::PrintToString(b);
        ASSERT_EQ(CompareLess(x, y), order < 0 ? 1 : 0) << testing::PrintToString(a) << " " << testing::PrintToString(b);
        ASSERT_EQ(ValueKeyColumnEqual(x, y), order == 0);
        ASSERT_EQ(CheckValueEqual(x, y, text_order), order == 0 ? kEqualityTrue : kEqualityFalse);
        if (order != 0) continue;
        ++equalPairs;
        ASSERT_EQ(HashValueKey(&x, 1), HashValueKey(&y, 1))
            << testing::PrintToString(a) << " " << testing::PrintToString(b);
        ASSERT_EQ(PrefixHash(x), PrefixHash(y)) << testing::PrintToString(a) << " " << testing::PrintToString(b);
        const uint8_t types[] = {static_cast<uint8_t>(ValueType::Varchar)};
        uint64_t hx = 0;
        uint64_t hy = 0;
        ASSERT_TRUE(HashValueKeyAs(&x, 1, types, 1, &hx));
        ASSERT_TRUE(HashValueKeyAs(&y, 1, types, 1, &hy));
        ASSERT_EQ(hx, hy);
      }
    }
  }
  // The pool is built so that many distinct texts compare equal.
  EXPECT_GT(equalPairs, 4 * pool.size());
}

// BLOBs equal by their bytes land in one bucket of every keyed structure,
// and the predicates, the sort order and the maps agree on their order.
TEST_P(TextOrderProperties, EqualBlobsHashEquallyAndAgreeEverywhere) {
  const std::vector<std::string> pool = TextPool();
  size_t equalPairs = 0;
  for (size_t i = 0; i < pool.size(); ++i) {
    for (size_t j = 0; j < pool.size(); ++j) {
      const std::string& a = pool[i];
      const std::string& b = pool[j];
      const TextPair pair{a, b};
      const int order = ByteOrder(a, b);
      const ValueCell x = BlobCell(a);
      const ValueCell y = BlobCell(b);
      ASSERT_EQ(CompareCellOrder(x, y), order) << pair;
      ASSERT_EQ(PredicateOrder(x, y), order) << pair;
      ASSERT_EQ(CheckValueEqual(x, y, TextOrder::kCollation), order == 0 ? kEqualityTrue : kEqualityFalse) << pair;
      ASSERT_EQ(ValueKeyColumnEqual(x, y), order == 0) << pair;
      if (order != 0) continue;
      ++equalPairs;
      ASSERT_EQ(HashValueKey(&x, 1), HashValueKey(&y, 1)) << pair;
      ASSERT_EQ(PrefixHash(x), PrefixHash(y)) << pair;
      const uint8_t types[] = {static_cast<uint8_t>(ValueType::Blob)};
      uint64_t hx = 0;
      uint64_t hy = 0;
      ASSERT_TRUE(HashValueKeyAs(&x, 1, types, 1, &hx));
      ASSERT_TRUE(HashValueKeyAs(&y, 1, types, 1, &hy));
      ASSERT_EQ(hx, hy) << pair;
    }
  }
  // Equal bytes in distinct texts of the pool, not only each with itself.
  EXPECT_GT(equalPairs, pool.size());
}

// Whether a prefix ends inside a character that a longer text could
// complete: its last lead byte announces more bytes than follow it. Texts
// that begin with such bytes are ordered by the character they complete,
// so they do not lie in one range (but under the binary rule).
bool EndsInsideACharacter(const std::string& prefix) {
  size_t lead = prefix.size();
  while (lead > 0 && platform::IsUtf8Continuation(static_cast<uint8_t>(prefix[lead - 1]))) --lead;
  if (lead == 0) return false;
  return platform::Utf8LeadLength(static_cast<uint8_t>(prefix[lead - 1])) > prefix.size() - lead + 1;
}

// The bound of a LIKE range scan splits the sorted texts into those before
// the range, those in it (0) and those after it, in that order, so an index
// scan of the range finds what a full scan finds.
TEST_P(TextOrderProperties, PatternPrefixBoundsSplitTheSortedTexts) {
  std::vector<std::string> pool = TextPool();
  std::mt19937 random(171217);
  for (int32_t kind : {0, kBinaryColumnKind, kPaddedBinaryColumnKind}) {
    auto order = [kind](const std::string& a, const std::string& b) {
      return CharCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                         false, kind) < 0;
    };
    std::stable_sort(pool.begin(), pool.end(), order);
    for (int round = 0; round < 300; ++round) {
      // A literal prefix (escaped, so that no byte is a wildcard) taken from
      // a text of the pool, or random.
      std::string prefix = pool[random() % pool.size()];
      prefix = random() % 3 == 0 ? RandomText(random) : prefix.substr(0, random() % (prefix.size() + 1));
      // Bytes bound a range of bytes whatever they are.
      if (kind == 0 && EndsInsideACharacter(prefix)) continue;
      std::string sql;
      for (char c : prefix) sql += c == '%' || c == '_' || c == '\\' ? std::string("\\") + c : std::string(1, c);
      const std::string compiled = CompileLike(sql + "%");
      int previous = 1;
      for (const std::string& text : pool) {
        const int bound = Sign(CharCompare(compiled.data(), static_cast<int32_t>(compiled.size()), text.data(),
                                           static_cast<int32_t>(text.size()), true, kind));
        ASSERT_LE(bound, previous) << testing::PrintToString(prefix) << " at " << testing::PrintToString(text)
                                   << " kind " << kind;
        previous = bound;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CaseSetting, TextOrderProperties, ::testing::Values(0, 1));

}  // namespace
}  // namespace trelun
