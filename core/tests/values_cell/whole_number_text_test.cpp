/*
 * Checks which texts are entirely an integer, a decimal or a double, which ones merely begin with
 * a number, and which ones raise a warning. In the table the kinds nest: what passes as an integer
 * also passes as a decimal and a double, while 1e3 passes only as a double.
 */
#include "core/values/cell/whole_number_text.h"

#include <gtest/gtest.h>

#include <string_view>

#include "core/common/diagnostics_area.h"

namespace trelun {
namespace {

TEST(WholeNumberText, EachKindTakesItsOwnFormsWithBlanksAround) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    bool integer;
    bool decimal;
    bool real;
    bool starts;
  };
  // 1e has no exponent digits, so no kind takes it whole, yet it starts with 1; likewise 0x1F
  // starts with 0. A lone sign or point holds no digit and does not count as a start. The sv
  // suffix keeps the bytes after the NUL in the view, which a plain literal would lose.
  const Case cases[] = {
      {"42", true, true, true, true},
      {"  -7 \t", true, true, true, true},
      {"+0", true, true, true, true},
      {"12.50", false, true, true, true},
      {".5", false, true, true, true},
      {"5.", false, true, true, true},
      {"1e3", false, false, true, true},
      {"-2.5E-3", false, false, true, true},
      {"1e", false, false, false, true},
      {"12abc", false, false, false, true},
      {"1 2", false, false, false, true},
      {"abc", false, false, false, false},
      {"", false, false, false, false},
      {"   ", false, false, false, false},
      {"-", false, false, false, false},
      {".", false, false, false, false},
      {"0x1F", false, false, false, true},
      // A NUL ends the text, as it ends a stored text value.
      {"17\0junk"sv, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text '" << c.text << "'");
    EXPECT_EQ(IsWholeNumberText(c.text, NumberTextKind::kInteger), c.integer);
    EXPECT_EQ(IsWholeNumberText(c.text, NumberTextKind::kDecimal), c.decimal);
    EXPECT_EQ(IsWholeNumberText(c.text, NumberTextKind::kDouble), c.real);
    EXPECT_EQ(StartsWithNumber(c.text), c.starts);
  }
}

TEST(WholeNumberText, OnlyATextThatIsNotWhollyANumberWarnsWithItsKindAndText) {
  DiagnosticsArea area;
  area.BeginStatement(true, 64, true);
  // The calls below are not given an area, so the scope has to be in place first to direct their
  // warnings to this one.
  const DiagnosticsScope scope(&area);
  NoteTruncatedNumberText("12", NumberTextKind::kInteger);
  NoteTruncatedNumberText("12.5", NumberTextKind::kInteger);
  NoteTruncatedNumberText("x", NumberTextKind::kDecimal);
  NoteTruncatedNumberText("1e9", NumberTextKind::kDouble);
  // 12 is a whole integer and 1e9 a whole double, so just 12.5 and x are recorded, in call order.
  ASSERT_EQ(area.kept(), 2u);
  EXPECT_EQ(area.condition(0).code, 1292);
  EXPECT_EQ(area.condition(0).Message(), "Truncated incorrect INTEGER value: '12.5'");
  EXPECT_EQ(area.condition(1).Message(), "Truncated incorrect DECIMAL value: 'x'");
}

}  // namespace
}  // namespace trelun
