#include "core/rows/text_order_prefix.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/collation/collation.h"
#include "core/collation/text_case_setting.h"
#include "core/rows/cell_order.h"
#include "core/rows/order_prefix.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

// Short texts over an alphabet that holds what the order treats apart:
// letters of both cases and the signs between the cases, digits, spaces,
// control bytes and NULs, and bytes of other characters (whole, cut off or
// ill-formed); some longer than a key, sharing their first 8 bytes.
std::vector<std::string> SampleTexts(size_t count) {
  static const char* const kPieces[] = {"a", "A", "b", "B", "z", "Z", "_", "[", "`", "{", "~", "0", "9",
                                        " ", "\t", "\x01", "\x7F", "", "\xC3\xA9", "\xC3\x89", "\xE4\xB8\xAD",
                                        "\xE5\x9B\xBD", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\xC3"};
  std::mt19937_64 random(17);
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    std::string text = i % 5 == 0 ? "samepref" : "";
    const size_t pieces = random() % 7;
    for (size_t k = 0; k < pieces; ++k) {
      const char* piece = kPieces[random() % std::size(kPieces)];
      text += *piece == '\0' ? std::string(1, '\0') : std::string(piece);
    }
    if (random() % 4 == 0) text.append(random() % 3 + 1, ' ');
    texts.push_back(text);
  }
  return texts;
}

class TextOrderPrefixTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void TearDown() override { SetTextCaseSensitive(0); }
};

// Wherever two keys differ, CharCompare orders the texts the same way, for
// both column kinds and both case settings; and the keys do decide most
// pairs, so the collation of today goes into keys at all.
TEST_P(TextOrderPrefixTest, KeysNeverContradictTheCollation) {
  const int32_t column_kind = GetParam();
  for (int32_t case_sensitive : {0, 1}) {
    SetTextCaseSensitive(case_sensitive);
    const TextOrderPrefix* code = TextOrderPrefix::For(column_kind);
    ASSERT_NE(code, nullptr) << "the collation's order of ASCII texts no longer goes into keys: sorts of text "
                                "compare every pair by its rows";
    const std::vector<std::string> texts = SampleTexts(700);
    size_t decided = 0;
    for (const std::string& a : texts) {
      const uint64_t x = code->Key(a.data(), static_cast<int32_t>(a.size()));
      ASSERT_NE(x, kNoOrderPrefix);
      for (const std::string& b : texts) {
        const uint64_t y = code->Key(b.data(), static_cast<int32_t>(b.size()));
        if (x == y) continue;
        ++decided;
        const int32_t order = CharCompare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                          static_cast<int32_t>(b.size()), false, column_kind);
        ASSERT_EQ(order < 0, x < y) << '"' << a << "\" vs \"" << b << "\" case " << case_sensitive;
        ASSERT_NE(order, 0) << '"' << a << "\" vs \"" << b << "\" case " << case_sensitive;
      }
    }
    EXPECT_GT(decided, texts.size() * texts.size() / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(ColumnKinds, TextOrderPrefixTest, ::testing::Values(0, kBinaryColumnKind));

// A text given with length 0 ends at its NUL, as CharCompare reads it.
TEST(TextOrderPrefixKeyTest, LengthZeroEndsAtTheNul) {
  const TextOrderPrefix* code = TextOrderPrefix::For(0);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->Key("abc", 0), code->Key("abc", 3));
  EXPECT_EQ(code->Key("abc\0xyz", 0), code->Key("abc", 3));
  EXPECT_EQ(code->Key("", 0), code->Key("", 1));
}

// The rule a set takes from its first keyed cell: integers and texts of one
// collation kind get keys, NULL always, everything else none; the keys of
// cells agree with CompareCellOrder in both directions.
TEST(OrderPrefixRuleTest, KeysOnlyForTheCellsOfTheRule) {
  ValueCell text{};
  text.SetStringRef("abc", 4, 0);
  ValueCell binary_text{};
  binary_text.SetStringRef("abd", 4, kCollationBinary);
  ValueCell number{};
  SetValueBigint(number, 5);
  ValueCell null{};
  SetValueNull(null);
  ValueCell real{};
  real.SetDouble(1.5, ValueType::Double);

  const OrderPrefixRule texts = OrderPrefixRule::For(text);
  EXPECT_EQ(texts.kind, OrderPrefixRule::Kind::kTexts);
  EXPECT_NE(texts.Of(text, false), kNoOrderPrefix);
  EXPECT_EQ(texts.Of(binary_text, false), kNoOrderPrefix);
  EXPECT_EQ(texts.Of(number, false), kNoOrderPrefix);
  EXPECT_LT(texts.Of(null, false), texts.Of(text, false));
  EXPECT_GT(texts.Of(null, true), texts.Of(text, true));

  const OrderPrefixRule integers = OrderPrefixRule::For(number);
  EXPECT_EQ(integers.kind, OrderPrefixRule::Kind::kIntegers);
  EXPECT_EQ(integers.Of(number, false), CellOrderPrefix(number, false));
  EXPECT_EQ(integers.Of(text, false), kNoOrderPrefix);

  EXPECT_EQ(OrderPrefixRule::For(real).kind, OrderPrefixRule::Kind::kUndecided);
  EXPECT_EQ(OrderPrefixRule::For(null).kind, OrderPrefixRule::Kind::kUndecided);
  EXPECT_EQ(OrderPrefixRule::For(binary_text).kind, OrderPrefixRule::Kind::kTexts);
  EXPECT_EQ(OrderPrefixRule::For(binary_text).text_order, TextOrder::kBytes);
  ValueCell binary_number_text{};
  binary_number_text.SetStringRef("abd", 4, kCollationBinaryNumber);
  EXPECT_EQ(OrderPrefixRule::For(binary_number_text).text_order, TextOrder::kBytes);
  ValueCell padded_text{};
  padded_text.SetStringRef("abd", 4, kCollationPaddedBinary);
  EXPECT_EQ(OrderPrefixRule::For(padded_text).text_order, TextOrder::kPaddedBytes);
  EXPECT_EQ(texts.Of(padded_text, false), kNoOrderPrefix);
  EXPECT_EQ(OrderPrefixRule::For(binary_text).Of(padded_text, false), kNoOrderPrefix);
  EXPECT_EQ(texts.Of(binary_number_text, false), kNoOrderPrefix);

  // Text cells of the sample, as a set would key them.
  const std::vector<std::string> samples = SampleTexts(300);
  std::vector<ValueCell> cells(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    cells[i].SetStringRef(samples[i].data(), static_cast<uint32_t>(samples[i].size()), 0);
  }
  for (bool descending : {false, true}) {
    for (const ValueCell& a : cells) {
      for (const ValueCell& b : cells) {
        const int32_t by_keys = CompareOrderPrefixes(texts.Of(a, descending), texts.Of(b, descending));
        if (by_keys == 0) continue;
        const int32_t by_cells = CompareCellOrder(a, b);
        ASSERT_EQ(by_keys, descending ? -by_cells : by_cells);
      }
    }
  }
}

}  // namespace
}  // namespace trelun
