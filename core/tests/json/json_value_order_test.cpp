// The order of JSON values that ORDER BY, GROUP BY, DISTINCT, IN and the
// comparison operators share: MySQL 5.7's "Comparison and Ordering of JSON
// Values". Each case is checked both ways round, so a comparison that is not
// antisymmetric fails too, and equal values must hash alike.
#include "core/json/json_text_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"

namespace trelun {
namespace {

int Order(const std::string& a, const std::string& b) {
  int order = 99;
  EXPECT_TRUE(CompareJsonTexts(a, b, &order)) << a << " vs " << b;
  return order;
}

std::vector<unsigned char> SortKey(const std::string& text) {
  std::vector<unsigned char> key;
  bool container = false;
  EXPECT_EQ(AppendJsonTextSortKey(text, key, &container), kOk) << text;
  return key;
}

// The order of two sort keys as the bytes compare, a prefix first.
int KeyOrder(const std::string& a, const std::string& b) {
  const std::vector<unsigned char> x = SortKey(a);
  const std::vector<unsigned char> y = SortKey(b);
  const int c = std::memcmp(x.data(), y.data(), std::min(x.size(), y.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

TEST(JsonValueOrderTest, PairsOrderAsMysqlOrdersThem) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // of a against b
  };
  const Case cases[] = {
      // Numbers by value whatever their form; integers exactly.
      {"1", "1.0", 0},
      {"100", "1e2", 0},
      {"1.50", "1.5", 0},
      {"-1", "0", -1},
      {"0.5", "1", -1},
      {"-0.0", "0", 0},
      {"9007199254740993", "9007199254740992", 1},
      {"9007199254740993", "9007199254740992.0", 1},
      {"9223372036854775807", "9223372036854775808", -1},
      {"18446744073709551615", "18446744073709551614", 1},
      {"-9223372036854775808", "18446744073709551615", -1},
      {"1e400", "18446744073709551615", 1},
      {"-1e400", "-9223372036854775808", -1},
      {"1e-400", "0", 0},
      // Strings by their bytes, escapes resolved; a prefix first.
      {R"("a")", R"("ab")", -1},
      {R"("ab")", R"("b")", -1},
      {R"("B")", R"("a")", -1},
      {R"("\u0041")", R"("A")", 0},
      {R"("a\"b")", R"("a\"c")", -1},
      {R"("")", R"("a")", -1},
      // Types: null, numbers, strings, objects, arrays, booleans.
      {"null", "-1e300", -1},
      {"99999", R"("1")", -1},
      {R"("zzz")", "{}", -1},
      {R"({"a": 1})", "[]", -1},
      {"[99]", "false", -1},
      {"false", "true", -1},
      {"true", "true", 0},
      {"null", "null", 0},
      {"null", "false", -1},
      // Arrays element by element, a shorter one that is a prefix first.
      {"[1, 2]", "[1, 3]", -1},
      {"[1, 2]", "[1, 2, 0]", -1},
      {"[]", "[null]", -1},
      {"[1, 2]", "[1.0, 2.0]", 0},
      {R"([1, "a"])", "[1, 2]", 1},
      {"[[1], 2]", "[[1, 0], 1]", -1},
      // Objects: equal with the same names and equal values.
      {R"({"a": 1, "b": 2})", R"({"a": 1.0, "b": 2})", 0},
      {R"({"a": [1, {"c": null}]})", R"({"a": [1, {"c": null}]})", 0},
      {R"({"a": 1})", R"({"a": 2})", -1},
      {R"({"a": 1})", R"({"b": 1})", -1},
      {R"({"a": 1})", R"({"a": 1, "b": 1})", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Order(c.a, c.b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(Order(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    // The sort keys of a sort order the values the same way.
    EXPECT_EQ(KeyOrder(c.a, c.b), c.order) << "keys of " << c.a << " vs " << c.b;
    EXPECT_EQ(KeyOrder(c.b, c.a), -c.order) << "keys of " << c.b << " vs " << c.a;
    // Grouping hashes: values that are equal must hash alike.
    uint64_t ha = 0;
    uint64_t hb = 0;
    ASSERT_TRUE(HashJsonText(c.a, &ha) && HashJsonText(c.b, &hb)) << c.a << " / " << c.b;
    if (c.order == 0) {
      EXPECT_EQ(ha, hb) << c.a << " vs " << c.b;
    }
  }
}

// A sort with this order puts every type together, in the manual's order.
TEST(JsonValueOrderTest, SortGroupsTypesInPrecedenceOrder) {
  std::vector<std::string> values = {"true", "[2]", R"({"a": 1})", R"("b")", "2.5", "null",
                                     "false", "[1, 2]", "{}", R"("a")", "-3", "[1]"};
  std::sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) { return Order(a, b) < 0; });
  const std::vector<std::string> expected = {"null", "-3", "2.5", R"("a")", R"("b")", "{}", R"({"a": 1})",
                                             "[1]", "[1, 2]", "[2]", "false", "true"};
  EXPECT_EQ(values, expected);
}

// Values built so that a key that merely joined its parts would misorder
// them: NUL bytes in strings and names, strings that are prefixes of one
// another inside arrays and objects, nesting that ends at different depths,
// and numbers at the edges of every form. Every pair is checked: the keys
// must agree with the comparison on all of them.
TEST(JsonValueOrderTest, SortKeysAgreeWithTheComparisonOnEveryPair) {
  const std::vector<std::string> values = {
      R"("a")", R"("a\u0000")", R"("a\u0000b")", R"("a\u0001")", R"("ab")", R"("")", R"("\u0000")",
      R"(["a"])", R"(["a", "b"])", R"(["a\u0000"])", R"(["ab"])", R"([["a"], "b"])", R"([["a", "b"]])",
      R"([[]])", R"([[], []])", "[]", "[null]", "[[[1]]]", "[[[1]], 0]", "[[1], [2]]", "[false]", "[true, []]",
      R"({"a": "b"})", R"({"a\u0000": "b"})", R"({"a": "b\u0000"})", R"({"ab": ""})", R"({"a": ["b"]})",
      R"({"a": {"b": 1}, "c": 2})", R"({"a": {"b": 1, "c": 2}})", "{}", R"({"a": null})",
      "0", "-0", "0.0", "-1", "1", "1.0", "0.5", "-0.5", "2", "1e308", "-1e308", "1e400", "-1e400", "1e-320",
      "-1e-320", "4.9e-324", "9007199254740993", "9007199254740992", "9223372036854775807",
      "9223372036854775808", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "123456789.123456789", "123456789.12345679",
      "null", "true", "false"};
  for (const std::string& a : values) {
    for (const std::string& b : values) {
      EXPECT_EQ(KeyOrder(a, b), Order(a, b)) << a << " vs " << b;
    }
  }
}

TEST(JsonValueOrderTest, TextThatIsNoJsonIsRefused) {
  int order = 7;
  EXPECT_FALSE(CompareJsonTexts("[1,", "1", &order));
  EXPECT_FALSE(CompareJsonTexts("1", "", &order));
  EXPECT_EQ(order, 7);
}

}  // namespace
}  // namespace trelun
