#include "core/json/json_text_check.h"

#include <gtest/gtest.h>

#include <string>

namespace trelun {
namespace {

int32_t Check(const std::string& s, bool allow) {
  return CheckJsonText(s.data(), static_cast<int32_t>(s.size()) - 1, allow);
}

TEST(CheckJsonTextTest, AcceptsAndRejects) {
  struct Case {
    const char* text;
    bool allow;
    bool valid;
  } cases[] = {
      {R"({"k":[1,2,{"x":null}]})", true, true},
      {R"({"k":[1,2,{"x":null}]})", false, false},  // literals not allowed
      {R"([true, false ,null])", true, true},
      {R"([nul])", true, false},
      {R"([truex])", true, false},
      {R"({a:1})", true, false},                     // bare word
      {R"({"a":"x\u0041"})", true, false},           // only \" \\ \n \r \t
      {R"({"a":"x\"\\\n\r\t"})", false, true},
      {"{\"a\":\"tab\there\"}", false, false},       // raw tab inside a string
      {"{ \"a\" :\n\t1 ,\r\n\"b\": 2 }", false, true},  // blanks between tokens
      {R"([+1, -2.5, 3., -.5])", false, true},
      {R"([.5])", false, false},                     // a point needs a digit or sign before it
      {R"([1.2.3])", false, false},
      {R"([-+1])", false, false},
      {R"([-])", false, false},
      {R"([1e5])", false, false},
      {R"([1 2])", false, false},
      {R"(["a" "b"])", false, false},
      {R"(["a"["b"]])", false, false},
      {R"([1,])", false, false},
      {R"([,1])", false, false},
      {R"({"a":1,})", false, false},
      {R"({"a","b"})", false, false},
      {R"({"a"})", false, false},
      {R"({"a"::1})", false, false},
      {R"({1:2})", false, false},                    // keys are strings
      {R"([1:2])", false, false},
      {R"({"a":{"b":[]}})", false, true},
      {R"({"a":[}})", false, false},
      {R"([[1]])", false, true},
      {R"([[1])", false, false},
      {R"({}{})", false, false},
      {R"([1\])", false, false},
      {R"(["a\"])", false, false},                   // unterminated string
      {R"(["a\])", false, false},
      {R"({"a":"})", false, false},
      {R"(["}"])", false, true},
      {"{}", false, true},                           // not examined
      {"[]", false, true},
      {"[ ]", false, true},
      {"{ }", false, true},
      {"abc", false, true},                          // not an object or array: not examined
      {"{1]", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(c.text, c.allow), c.valid ? 0 : kInvalidJsonText) << c.text << " allow=" << c.allow;
  }
}

TEST(CheckJsonTextTest, NestingIsBounded) {
  std::string deep(kMaxJsonDepth, '[');
  deep += std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(Check(deep, false), 0);
  std::string deeper(kMaxJsonDepth + 1, '[');
  deeper += std::string(kMaxJsonDepth + 1, ']');
  EXPECT_EQ(Check(deeper, false), kInvalidJsonText);
  // A huge unbalanced text fails without recursion.
  std::string open(100000, '[');
  open += ']';
  EXPECT_EQ(Check(open, false), kInvalidJsonText);
}

}  // namespace
}  // namespace trelun
