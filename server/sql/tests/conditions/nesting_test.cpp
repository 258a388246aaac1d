// The one nesting limit of conditions and expressions: every form of
// nesting (parentheses, stripped or not, calls, IN lists, quantified
// subqueries) is accepted up to the limit and refused one level past it
// with 515, and a refusal leaves the parser ready for the next statement.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>

#include "server/sql/front/nesting_depth.h"
#include "server/sql/tests/conditions/condition_fixture.h"

namespace trelun {
namespace {

class Nesting : public testing::ConditionFixture {
 protected:
  static std::string Repeat(const char* unit, int32_t n) {
    std::string text;
    for (int32_t k = 0; k < n; ++k) text += unit;
    return text;
  }

  int32_t ParseAs(bool condition, const std::string& text) { return condition ? ParseWhere(text) : Parse(text); }

  // Nothing of the parse is left open: no level, no operator.
  void ExpectSettled(const std::string& what) {
    EXPECT_EQ(parser_.expressionDepth, 0) << what;
    EXPECT_EQ(context_.state.operators.Count(), 0) << what;
    EXPECT_EQ(state_.operators.Count(), 0) << what;
  }
};

TEST_F(Nesting, HundredThousandParenthesesAroundAConditionAreRefusedAtTheLimit) {
  constexpr int32_t kDepth = 100000;
  const std::string text = Repeat("( ", kDepth) + "a = 1 " + Repeat(") ", kDepth);
  EXPECT_EQ(ParseWhere(text), 515);
  // The condition is one level, so the (limit)th "(" is one too many.
  EXPECT_EQ(context_.state.error_position, kMaxNestingDepth - 1);
  EXPECT_EQ(context_.root, 0u);
  ExpectSettled("deep condition");
  ASSERT_EQ(ParseWhere("( a = 1 )"), 0);
  EXPECT_EQ(Condition(), "20:a,1");
}

TEST_F(Nesting, HundredThousandParenthesesAroundAnExpressionAreRefusedAtTheLimit) {
  constexpr int32_t kDepth = 100000;
  EXPECT_EQ(Parse(Repeat("( ", kDepth) + "1 " + Repeat(") ", kDepth)), 515);
  EXPECT_EQ(state_.error_position, kMaxNestingDepth - 1);
  ExpectSettled("deep expression");
  ASSERT_EQ(Parse("( 1 )"), 0);
}

TEST_F(Nesting, EveryFormIsAcceptedAtTheLimitAndRefusedOnePast) {
  struct Form {
    const char* what;
    bool condition;
    // The levels a text of n units holds: base + n.
    int32_t base;
    std::function<std::string(int32_t)> text;
    // Where a refused text of n units stops (-1: not checked).
    std::function<int32_t(int32_t)> stop;
  };
  const auto noStop = [](int32_t) { return -1; };
  const Form forms[] = {
      {"stripped parentheses", true, 1, [](int32_t n) { return Repeat("( ", n) + "a = 1 " + Repeat(") ", n); },
       [](int32_t) { return kMaxNestingDepth - 1; }},
      {"parentheses in a condition", true, 1,
       [](int32_t n) { return "a = " + Repeat("( ", n) + "1 " + Repeat(") ", n); },
       [](int32_t) { return 2 + kMaxNestingDepth - 1; }},
      {"parentheses around a predicate", true, 2,
       [](int32_t n) { return "a = 1 AND ( " + Repeat("( ", n) + "b = 2 " + Repeat(") ", n) + ")"; }, noStop},
      {"calls in a condition", true, 1,
       [](int32_t n) { return "a = " + Repeat("ABS ( ", n) + "1 " + Repeat(") ", n); }, noStop},
      {"IN list in a condition", true, 2,
       [](int32_t n) { return "a IN ( " + Repeat("( ", n) + "1 " + Repeat(") ", n) + ")"; }, noStop},
      {"quantified subquery in a condition", true, 2,
       [](int32_t n) { return Repeat("( ", n) + "a > ANY ( SELECT 1 ) " + Repeat(") ", n); },
       [](int32_t n) { return n + 3; }},
      {"all forms in a condition", true, 5,
       [](int32_t n) { return Repeat("( ", n) + "a = ABS ( ( ABS ( ( 1 ) ) ) )" + Repeat(") ", n); }, noStop},
      {"parentheses in an expression", false, 1,
       [](int32_t n) { return Repeat("( ", n) + "1 " + Repeat(") ", n); },
       [](int32_t) { return kMaxNestingDepth - 1; }},
      {"calls in an expression", false, 1, [](int32_t n) { return Repeat("ABS ( ", n) + "1 " + Repeat(") ", n); },
       noStop},
      {"IN lists in an expression", false, 1,
       [](int32_t n) { return Repeat("x IN ( ", n) + "1 " + Repeat(") ", n); }, noStop},
      {"quantified subquery in an expression", false, 2,
       [](int32_t n) { return Repeat("( ", n) + "x > ANY ( SELECT 1 ) " + Repeat(") ", n); },
       [](int32_t n) { return n + 3; }},
      {"all forms in an expression", false, 5,
       [](int32_t n) { return Repeat("( ", n) + "ABS ( ( x IN ( ( 1 ) ) ) )" + Repeat(") ", n); }, noStop},
  };
  for (const Form& form : forms) {
    const int32_t most = kMaxNestingDepth - form.base;
    EXPECT_EQ(ParseAs(form.condition, form.text(most)), 0) << form.what;
    EXPECT_EQ(ParseAs(form.condition, form.text(most - 1)), 0) << form.what;
    ExpectSettled(form.what);
    EXPECT_EQ(ParseAs(form.condition, form.text(most + 1)), 515) << form.what;
    if (const int32_t stop = form.stop(most + 1); stop >= 0) {
      EXPECT_EQ(form.condition ? context_.state.error_position : state_.error_position, stop) << form.what;
    }
    ExpectSettled(form.what);
  }
}

// The server's session threads have a stack of 1 MiB unless configured
// otherwise (threadstacksize): every form at the limit parses within it,
// under the address sanitizer too, and deeper nesting than the stack holds
// is refused, never a crash.
constexpr size_t kSessionStack = size_t{1} << 20;

// Runs `work` on a thread of `stack` bytes and waits for it.
void RunOnStack(size_t stack, const std::function<void()>& work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
  pthread_t thread;
  auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

TEST_F(Nesting, EveryFormAtTheLimitFitsASessionThreadsStack) {
  struct Form {
    const char* what;
    bool condition;
    int32_t base;  // the levels a text of n units holds: base + n
    std::function<std::string(int32_t)> text;
  };
  const Form forms[] = {
      {"CASE in an expression", false, 1,
       [](int32_t n) { return Repeat("CASE WHEN x = 1 THEN ", n) + "1" + Repeat(" ELSE 2 END", n); }},
      {"CASE in its WHEN", false, 1,
       [](int32_t n) { return Repeat("CASE WHEN ", n) + "1" + Repeat(" THEN 1 END", n); }},
      {"CASE in its operand", false, 1,
       [](int32_t n) { return Repeat("CASE ", n) + "x" + Repeat(" WHEN 1 THEN 2 END", n); }},
      {"CASE in a condition", true, 1,
       [](int32_t n) { return "a = " + Repeat("CASE WHEN b = 1 THEN ", n) + "1" + Repeat(" END", n); }},
      {"calls in an expression", false, 1, [](int32_t n) { return Repeat("ABS ( ", n) + "1 " + Repeat(") ", n); }},
      {"calls of two arguments", false, 1,
       [](int32_t n) { return Repeat("IFNULL ( 1 , ", n) + "1 " + Repeat(") ", n); }},
      {"IN lists in an expression", false, 1,
       [](int32_t n) { return Repeat("x IN ( ", n) + "1 " + Repeat(") ", n); }},
      {"IN list in a condition", true, 2,
       [](int32_t n) { return "a IN ( " + Repeat("( ", n) + "1 " + Repeat(") ", n) + ")"; }},
      {"quantified subquery in a condition", true, 2,
       [](int32_t n) { return Repeat("( ", n) + "a > ANY ( SELECT 1 ) " + Repeat(") ", n); }},
      {"all forms in an expression", false, 5,
       [](int32_t n) { return Repeat("( ", n) + "ABS ( ( x IN ( ( 1 ) ) ) )" + Repeat(") ", n); }},
  };
  for (const Form& form : forms) {
    const int32_t most = kMaxNestingDepth - form.base;
    int32_t at_limit = -1;
    int32_t past_limit = -1;
    RunOnStack(kSessionStack, [&] {
      at_limit = ParseAs(form.condition, form.text(most));
      ExpectSettled(form.what);
      past_limit = ParseAs(form.condition, form.text(most + 1));
      ExpectSettled(form.what);
    });
    EXPECT_EQ(at_limit, 0) << form.what;
    EXPECT_EQ(past_limit, 515) << form.what;
  }
}

// A thread whose stack is smaller than the deepest nesting needs (here
// hardly more than the room a level must leave) refuses what does not fit
// with the nesting refusal, and parses again after.
TEST_F(Nesting, NestingDeeperThanTheStackHoldsIsRefused) {
  const std::string deep = Repeat("CASE WHEN x = 1 THEN ", 250) + "1" + Repeat(" END", 250);
  int32_t refused = -1;
  int32_t after = -1;
  RunOnStack(size_t{160} << 10, [&] {
    refused = Parse(deep);
    ExpectSettled("deep CASE on a small stack");
    after = Parse("CASE WHEN x = 1 THEN 2 END");
  });
  EXPECT_EQ(refused, 515);
  EXPECT_EQ(after, 0);
}

}  // namespace
}  // namespace trelun
