#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/call_function.h"
#include "server/sql/functions/function_results.h"
#include "server/sql/functions/function_table.h"
#include "server/sql/functions/session_functions.h"
#include "server/sql/tests/functions/fake_session.h"

namespace trelun {
namespace {

ValueCell Text(const char* s) { return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s) + 1)); }

ValueCell Marked(ValueType t) {
  ValueCell c{};
  c.type = t;
  return c;
}

struct Call {
  CTrelunBufferPool pool;
  testing::FakeSession session;
  ValueCell result = IntCell(-99);  // what the caller prepared

  int32_t Run(uint8_t code, std::vector<ValueCell> args, uint8_t sub_code = 0) {
    FunctionArgList list{static_cast<uint8_t>(args.size()), sub_code, 0, 0};
    return CallFunction(pool, &session, code, list, args.data(), result);
  }
  std::string TextResult() const {
    return result.type == ValueType::Varchar ? std::string(TextOf(result)) : "<not text>";
  }
};

// The bodies of the Parts' tables, by argument count: every other count of
// every code, and every unused code, answers 1502.
TEST(CallFunction, EveryCodeAndCountHasABodyOrAnswers1502) {
  const std::set<int> zero = {50, 58, 59, 60, 74, 75, 76, 77, 78, 79, 91, 92, 137, 138, 146, 155, 223, 224, 225, 244};
  const std::set<int> one = {50,  52,  53,  61,  62,  63,  64,  71,  73,  134, 135, 137, 139, 147, 148, 149,
                             150, 153, 156, 157, 158, 159, 162, 164, 165, 166, 168, 179, 180, 187, 188, 189,
                             191, 193, 195, 197, 204, 205, 207, 210, 211, 213, 221, 222, 226, 227, 230, 245};
  const std::set<int> two = {54,  55,  65,  66,  67,  69,  70,  72,  140, 141, 142, 144, 145, 154,
                             161, 163, 168, 169, 170, 171, 173, 174, 181, 190, 192, 198, 202, 203,
                             206, 208, 212, 214, 215, 216, 217, 220, 231, 232, 235, 237, 246};
  const std::set<int> three = {68, 131, 136, 167, 172, 175, 182, 183, 184, 186, 196, 199, 209, 218, 219};
  const std::set<int> any = {85, 132, 133, 151, 152, 160, 176, 177, 185, 194, 233, 234, 240, 241, 242, 243, 247, 254};
  const std::set<int> json = {105, 106, 109, 110, 111, 112, 113, 114, 115, 116, 117,
                              119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130};
  for (int code = 0; code < 256; ++code) {
    for (uint8_t count = 0; count <= 6; ++count) {
      bool has = any.count(code) || json.count(code);
      if (count == 0) has = has || zero.count(code);
      if (count == 1) has = has || one.count(code);
      if (count == 2) has = has || two.count(code);
      if (count == 3) has = has || three.count(code);
      if (count == 4) has = has || code == 143;
      if (count == 5) has = has || code == 178;
      const FunctionBody body = FindFunctionBody(static_cast<uint8_t>(code), count);
      EXPECT_EQ(body != nullptr, has) << "code " << code << " count " << int(count);
    }
  }
}

TEST(CallFunction, EdgeCasesOfTheDispatch) {
  const ValueCell a = Text("a.b.c");
  const ValueCell b = Text(".");
  const struct {
    const char* what;
    uint8_t code;
    std::vector<ValueCell> args;
    uint8_t sub_code;
    int32_t code_expected;
  } cases[] = {
      {"ABS(1, 2)", 61, {IntCell(1), IntCell(2)}, 0, kInvalidFunctionType},
      {"ABS(1, 2, 3)", 61, {IntCell(1), IntCell(2), IntCell(3)}, 0, kInvalidFunctionType},
      {"SUBSTRING_INDEX(a, b)", 172, {a, b}, 0, kInvalidFunctionType},
      {"REPLACE(a, b, c, d)", 131, {a, b, a, b}, 0, kInvalidFunctionType},
      {"JSON code 107", 107, {a}, 0, kInvalidFunctionType},
      {"six arguments", 143, {a, a, a, a, a, a}, 0, kInvalidFunctionType},
      {"GET_LOCK('x')", 240, {Text("x")}, 0, kBadArgument},
      {"GET_LOCK(5, 10)", 240, {IntCell(5), IntCell(10)}, 0, kBadArgument},
      {"RELEASE_LOCK()", 242, {}, 0, kBadArgument},
      {"GET_LOCK('x', 10), not built", 240, {Text("x"), IntCell(10)}, 0, kFunctionUnderDevelopment},
      {"date part sub-code 20", 168, {IntCell(1)}, 20, kInvalidFunctionType},
      {"PERIOD_ADD by another sub-code", 168, {IntCell(1), IntCell(2)}, 3, kInvalidFunctionType},
      {"NOW(3), not built", 50, {IntCell(3)}, 0, kFunctionUnderDevelopment},
      {"ABS(1), not built", 61, {IntCell(1)}, 0, kFunctionUnderDevelopment},
  };
  for (const auto& c : cases) {
    Call call;
    EXPECT_EQ(call.Run(c.code, c.args, c.sub_code), c.code_expected) << c.what;
  }
}

TEST(CallFunction, MarkersPassThroughAndTheSequenceMarkStopsTheCall) {
  Call call;
  EXPECT_EQ(call.Run(61, {NullCell(), Marked(ValueType::ForeignRow)}), kOk);  // through the two-argument group
  EXPECT_EQ(call.result.type, ValueType::ForeignRow);

  Call stopped;
  EXPECT_EQ(stopped.Run(61, {Marked(ValueType::NoRow), Marked(static_cast<ValueType>(51))}), kOk);
  EXPECT_EQ(stopped.result.type, ValueType::Int);  // what the caller prepared
  EXPECT_EQ(stopped.result.Int(), -99);
}

TEST(SessionFunctions, EdgeCasesOverASession) {
  struct Case {
    const char* what;
    uint8_t code;
    std::vector<ValueCell> args;
    std::string expected;
  };
  const Case cases[] = {
      {"USER()", 60, {}, "ann@10.0.0.5"},
      {"CURRENT_USER()", 74, {}, "ann@10.0.%"},
      {"VERSION()", 76, {}, "5.7.30-Trelun"},
      {"CHARSET(123)", 227, {IntCell(123)}, "binary"},
      {"CHARSET('x')", 227, {Text("x")}, "utf8"},
      {"CHARSET(NULL)", 227, {NullCell()}, "binary"},
      {"MD5('abc')", 230, {Text("abc")}, "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5(1)", 230, {IntCell(1)}, "c4ca4238a0b923820dcc509a6f75849b"},
      {"MD5(1.5e0) is MD5('1.5')", 230, {DoubleCell(1.5, ValueType::Double)}, "6008647277c4454cecd97d33c069f0ca"},
  };
  for (const Case& c : cases) {
    Call call;
    ASSERT_EQ(call.Run(c.code, c.args), kOk) << c.what;
    EXPECT_EQ(call.TextResult(), c.expected) << c.what;
  }
}

TEST(SessionFunctions, NamesWithoutHostsAndNoDatabase) {
  Call call;
  call.session.login_host.clear();
  call.session.account_pattern.clear();
  ASSERT_EQ(call.Run(60, {}), kOk);
  EXPECT_EQ(call.TextResult(), "ann");
  ASSERT_EQ(call.Run(74, {}), kOk);
  EXPECT_EQ(call.TextResult(), "ann");
  ASSERT_EQ(call.Run(77, {}), kOk);
  EXPECT_EQ(call.result.type, ValueType::Null);
  call.session.has_database = true;
  call.session.database = "shop";
  ASSERT_EQ(call.Run(77, {}), kOk);
  EXPECT_EQ(call.TextResult(), "shop");
}

TEST(SessionFunctions, CountersAndLastInsertId) {
  Call call;
  ASSERT_EQ(call.Run(75, {}), kOk);
  EXPECT_EQ(call.result.type, ValueType::Int);
  EXPECT_EQ(call.result.Int(), 7);
  EXPECT_EQ(call.result.sign, 1);  // unsigned
  ASSERT_EQ(call.Run(78, {}), kOk);
  EXPECT_EQ(call.result.Bigint(), 11);
  ASSERT_EQ(call.Run(79, {}), kOk);
  EXPECT_EQ(call.result.Bigint(), -1);

  ASSERT_EQ(call.Run(137, {IntCell(5)}), kOk);
  EXPECT_EQ(call.result.type, ValueType::Bigint);
  EXPECT_EQ(call.result.Bigint(), 5);
  ASSERT_EQ(call.Run(137, {}), kOk);
  EXPECT_EQ(call.result.Bigint(), 5);
}

TEST(SessionFunctions, WithoutASessionTheSessionReadersAnswer4) {
  CTrelunBufferPool pool;
  ValueCell result{};
  const FunctionArgList none{0, 0, 0, 0};
  for (uint8_t code : {60, 74, 75, 77, 78, 79, 137}) {
    EXPECT_EQ(CallFunction(pool, nullptr, code, none, nullptr, result), kNullArgument) << int(code);
  }
  EXPECT_EQ(CallFunction(pool, nullptr, 76, none, nullptr, result), kOk);
  EXPECT_EQ(TextOf(result), "5.7.30-Trelun");
}

TEST(SessionFunctions, Md5OfABitValueHashesItsBytes) {
  Call call;
  ValueCell bits = IntCell(0x0ABC);
  bits.scale = 12;  // a BIT(12) value: two bytes, most significant first
  ASSERT_EQ(call.Run(230, {bits}), kOk);
  EXPECT_EQ(call.TextResult(), "29aac4de3335f5254c8737c39091c2b2");  // MD5 of 0x0A 0xBC
  ASSERT_EQ(call.Run(230, {NullCell()}), kOk);
  EXPECT_EQ(call.result.type, ValueType::Null);
}

TEST(SessionFunctions, UuidsAreDashedAndDiffer) {
  Call call;
  ASSERT_EQ(call.Run(138, {}), kOk);
  const std::string first = call.TextResult();
  ASSERT_EQ(call.Run(138, {}), kOk);
  const std::string second = call.TextResult();
  ASSERT_EQ(first.size(), 36u);
  for (size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(first[dash], '-');
  EXPECT_NE(first, second);
}

TEST(SessionFunctions, VersionTextBeginsWithADigit) {
  EXPECT_EQ(ChooseVersionText("8.0.1-x"), "8.0.1-x");
  EXPECT_EQ(ChooseVersionText("Trelun 3"), kDefaultVersionText);
  EXPECT_EQ(ChooseVersionText(""), kDefaultVersionText);
}

TEST(SessionFunctions, VersionWithoutASessionIsTheServersText) {
  Call call;
  SetServerVersionText("5.7.99-site");
  FunctionArgList none{0, 0, 0, 0};
  ASSERT_EQ(CallFunction(call.pool, nullptr, 76, none, nullptr, call.result), kOk);
  EXPECT_EQ(call.TextResult(), "5.7.99-site");
  SetServerVersionText("");
}

TEST(TextCaseFunctions, CopyAndChangeAsciiLetters) {
  Call call;
  const ValueCell upper = Text("AbC-é");
  ASSERT_EQ(call.Run(64, {upper}), kOk);
  EXPECT_EQ(call.TextResult(), "abc-é");
  EXPECT_EQ(TextOf(upper), "AbC-é");  // the argument is untouched
  ASSERT_EQ(call.Run(73, {upper}), kOk);
  EXPECT_EQ(call.TextResult(), "ABC-é");
  ASSERT_EQ(call.Run(64, {IntCell(12)}), kOk);
  EXPECT_EQ(call.result.type, ValueType::Int);
  EXPECT_EQ(call.result.Int(), 12);
}

}  // namespace
}  // namespace trelun
