#include "core/json/json_text_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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
      {R"({"a":"x\"\\\n\r\t"})", false, true},
      {"{\"a\":\"tab\there\"}", false, false},       // raw tab inside a string
      {"{ \"a\" :\n\t1 ,\r\n\"b\": 2 }", false, true},  // blanks between tokens
      {R"([0, -0, 10, -2.5, 0.25, 100.0])", false, true},
      {R"([+1])", false, false},                     // numbers as RFC 8259 writes them
      {R"([3.])", false, false},
      {R"([-.5])", false, false},
      {R"([.5])", false, false},
      {R"([01])", false, false},
      {R"([-01])", false, false},
      {R"([00.5])", false, false},
      {R"([1,-])", false, false},
      {R"([1.2.3])", false, false},
      {R"([-+1])", false, false},
      {R"([-])", false, false},
      {R"([1e5, -1.5E+3, 2e-7, 0E0])", false, true},  // exponents as RFC 8259 writes them
      {R"([1e])", false, false},
      {R"([1e+])", false, false},
      {R"([1.e5])", false, false},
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
    EXPECT_EQ(Check(c.text, c.allow), c.valid ? kOk : kInvalidJsonText) << c.text << " allow=" << c.allow;
  }
}

TEST(CheckJsonTextTest, StringEscapesAsRfc8259WritesThem) {
  struct Case {
    const char* inside;  // between the quotes of ["..."]
    bool valid;
  } cases[] = {
      {R"(\" \\ \/ \b \f \n \r \t)", true},
      {R"(\u0041\u00e9\u00E9\uFFFF\uffff\u0000\u001F)", true},  // either case; NUL and controls escaped
      {R"(\uD83D\uDE00)", true},                            // a surrogate pair
      {R"(\udbff\udfff)", true},                            // the last pair, lower case
      {R"(x\uD800\uDC00y)", true},
      {R"(\uD800)", false},                                  // a lone high surrogate
      {R"(\uD800x)", false},
      {R"(\uD800\n)", false},
      {R"(\uD800\u0041)", false},                            // high, then no low surrogate
      {R"(\uD800\uD800)", false},                            // high, then high
      {R"(\uDC00)", false},                                  // a lone low surrogate
      {R"(\uDFFF\uD800)", false},                            // a pair the wrong way round
      {R"(\uD800\u)", false},
      {R"(\uD800\uDC0)", false},
      {R"(\u12)", false},                                    // too few digits
      {R"(\u)", false},
      {R"(\u12G4)", false},
      {R"(\u-123)", false},
      {R"(\U0041)", false},                                  // the letter is lower case
      {R"(\x41)", false},
      {R"(\a)", false},
      {R"(\v)", false},
      {R"(\0)", false},
      {R"(\')", false},
      {R"(\ )", false},
      {"\\\x01", false},                                   // an escaped raw control character
      {"a\\", false},                                       // the backslash escapes the closing quote
  };
  for (const Case& c : cases) {
    const std::string text = std::string("[\"") + c.inside + "\"]";
    EXPECT_EQ(Check(text, false), c.valid ? kOk : kInvalidJsonText) << text;
    // The same string as an object key.
    const std::string key = std::string("{\"") + c.inside + "\":1}";
    EXPECT_EQ(Check(key, false), c.valid ? kOk : kInvalidJsonText) << key;
  }
}

TEST(CheckJsonTextTest, RawControlCharactersInStringsAreRefused) {
  for (int c = 0; c < 0x20; ++c) {
    const std::string inside = std::string("[\"a") + static_cast<char>(c) + "b\"]";
    EXPECT_EQ(Check(inside, false), kInvalidJsonText) << "byte " << c;
  }
  EXPECT_EQ(Check("[\"a\x7F\xC3\xA9" "b\"]", false), kOk);  // DEL and non-ASCII bytes are characters
  EXPECT_EQ(Check("[1,\x01 2]", false), kInvalidJsonText);  // nor between tokens
}

// Each text is checked from a heap copy of exactly its bytes, so that a read
// past its end is caught by the address sanitizer.
int32_t CheckExact(const std::string& s) {
  std::unique_ptr<char[]> copy(new char[s.size()]);
  std::memcpy(copy.get(), s.data(), s.size());
  return CheckJsonText(copy.get(), static_cast<int32_t>(s.size()) - 1, true);
}

TEST(CheckJsonTextTest, TruncatedTextsAreReadOnlyToTheirEnd) {
  const std::string valid =
      R"({"key": [1, -2.5, "s\"\\\n\/\b\f\u00e9\uD83D\uDE00", true, false, null, {"x": []}], "b": {}})";
  ASSERT_EQ(CheckExact(valid), kOk);
  for (size_t n = 1; n < valid.size(); ++n) {
    const std::string prefix = valid.substr(0, n);
    // Closed again, the cut text is examined up to its last byte; whether a
    // cut closes into valid JSON depends on where it falls.
    for (const std::string& text : {prefix, prefix + "}", prefix + "]", prefix + "\"}"}) {
      const int32_t code = CheckExact(text);
      EXPECT_TRUE(code == kOk || code == kInvalidJsonText) << text;
    }
    if (n > 2 && n < valid.size() - 1) {
      EXPECT_EQ(CheckExact(prefix + "\"}"), kInvalidJsonText) << prefix;
    }
  }
}

TEST(CheckJsonTextTest, NestingIsBounded) {
  std::string deep(kMaxJsonDepth, '[');
  deep += std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(Check(deep, false), kOk);
  std::string deeper(kMaxJsonDepth + 1, '[');
  deeper += std::string(kMaxJsonDepth + 1, ']');
  EXPECT_EQ(Check(deeper, false), kInvalidJsonText);
  // A huge unbalanced text fails without recursion.
  std::string open(100000, '[');
  open += ']';
  EXPECT_EQ(Check(open, false), kInvalidJsonText);
  // A megabyte of nesting is refused at the depth limit, not by the stack.
  std::string megabyte(1 << 20, '[');
  megabyte += std::string(1 << 20, ']');
  EXPECT_EQ(Check(megabyte, false), kInvalidJsonText);
  std::string objects;
  for (int i = 0; i < (1 << 18); ++i) objects += "{\"a\":";
  objects += "1" + std::string(1 << 18, '}');
  EXPECT_EQ(Check(objects, false), kInvalidJsonText);
}

}  // namespace
}  // namespace trelun
