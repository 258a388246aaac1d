#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"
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

// Functions whose argument counts are fixed in SQL itself: each has a body
// for those counts and for no other.
TEST(CallFunction, KnownFunctionsHaveBodiesForTheirCountsOnly) {
  using namespace function_code;
  const struct {
    const char* name;
    uint8_t code;
    std::set<int> counts;
  } known[] = {
      {"USER", kUser, {0}},
      {"CURRENT_USER", kCurrentUser, {0}},
      {"CONNECTION_ID", kConnectionId, {0}},
      {"VERSION", kVersion, {0}},
      {"DATABASE", kDatabase, {0}},
      {"FOUND_ROWS", kFoundRows, {0}},
      {"ROW_COUNT", kRowCount, {0}},
      {"UUID", kUuid, {0}},
      {"LAST_INSERT_ID", kLastInsertId, {0, 1}},
      {"ABS", kAbs, {1}},
      {"CEIL", kCeil, {1}},
      {"FLOOR", kFloor, {1}},
      {"SQRT", kSqrt, {1}},
      {"LOWER", kLower, {1}},
      {"UPPER", kUpper, {1}},
      {"LENGTH", kLength, {1}},
      {"CHARSET", kCharset, {1}},
      {"MD5", kMd5, {1}},
      {"MOD", kMod, {2}},
      {"NULLIF", kNullIf, {2}},
      {"IFNULL", kIfNull, {2}},
      {"TRUNCATE", kTruncate, {2}},
      {"NVL2", kNvl2, {3}},
      {"IF", kIf, {3}},
      {"REPLACE", kReplace, {3}},
      {"SUBSTRING_INDEX", kSubstringIndex, {3}},
      {"INSERT", kInsert, {4}},
  };
  for (const auto& k : known) {
    for (int count = 0; count <= kMaxFixedArguments + 1; ++count) {
      const bool has = FindFunctionBody(k.code, static_cast<uint8_t>(count)) != nullptr;
      EXPECT_EQ(has, k.counts.count(count) == 1) << k.name << " with " << count << " arguments";
    }
  }
}

// Invariants of the dispatch over every code and count: operator codes,
// the evaluator's own codes and the aggregates have no body; a code has a
// body for some count exactly when it has a group;
// the any-count and JSON groups give one body for every count, and the
// JSON group holds JSON codes only; every code folding evaluates has a body
// for the count it folds with; and a call without a body answers 1502.
TEST(CallFunction, TheTablesAgreeWithEachOtherAndWithTheCall) {
  using namespace function_code;
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<uint8_t>(code);
    const CallGroup group = CallGroupOf(c);
    bool any_body = false;
    for (int count = 0; count <= 255; ++count) {
      const FunctionBody body = FindFunctionBody(c, static_cast<uint8_t>(count));
      any_body = any_body || body != nullptr;
      if (group == CallGroup::kAnyCount || group == CallGroup::kJson) {
        EXPECT_EQ(body, FindFunctionBody(c, 0)) << "code " << code << " count " << count;
      }
      if (group == CallGroup::kByCount && count > kMaxFixedArguments) {
        EXPECT_EQ(body, nullptr) << "code " << code << " count " << count;
      }
    }
    EXPECT_EQ(any_body, group != CallGroup::kNone) << "code " << code;
    if (code < kNow || code == kSequenceMark || code == kCheckChild ||
        IsAggregateCode(c)) {
      EXPECT_EQ(group, CallGroup::kNone) << "code " << code;
    }
    if (group == CallGroup::kJson) {
      EXPECT_TRUE(code >= kFirstJson && code <= kLastJson) << "code " << code;
    }
    if (const int arity = GetFunctionArity(c); arity >= 0) {
      EXPECT_NE(FindFunctionBody(c, static_cast<uint8_t>(arity)), nullptr) << "code " << code << " folds";
    }
    for (uint8_t count = 0; count <= kMaxFixedArguments; ++count) {
      if (FindFunctionBody(c, count) != nullptr) continue;
      Call call;
      EXPECT_EQ(call.Run(c, std::vector<ValueCell>(count, IntCell(1))), kInvalidFunctionType)
          << "code " << code << " count " << int(count);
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
      // A number names a lock by its text, as in MySQL: only the session is missing.
      {"GET_LOCK(5, 10) without a session", 240, {IntCell(5), IntCell(10)}, 0, kNullArgument},
      {"RELEASE_LOCK()", 242, {}, 0, kBadArgument},
      {"GET_LOCK('x', 10) without a session", 240, {Text("x"), IntCell(10)}, 0, kNullArgument},
      {"date part sub-code 20", 168, {IntCell(1)}, 20, kInvalidFunctionType},
      {"PERIOD_ADD by another sub-code", 168, {IntCell(1), IntCell(2)}, 3, kInvalidFunctionType},
      {"NOW(7)", 50, {IntCell(7)}, 0, kTooBigPrecision},
      {"ABS(1)", 61, {IntCell(1)}, 0, kOk},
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

TEST(TextCaseFunctions, CopyAndChangeLetters) {
  Call call;
  const ValueCell upper = Text("AbC-é");
  ASSERT_EQ(call.Run(64, {upper}), kOk);
  EXPECT_EQ(call.TextResult(), "abc-é");
  EXPECT_EQ(TextOf(upper), "AbC-é");  // the argument is untouched
  ASSERT_EQ(call.Run(73, {upper}), kOk);
  EXPECT_EQ(call.TextResult(), "ABC-É");
  ASSERT_EQ(call.Run(64, {IntCell(12)}), kOk);
  EXPECT_EQ(call.TextResult(), "12");
}

}  // namespace
}  // namespace trelun
