#include "core/json/json_value_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/json/json_text_check.h"

namespace trelun {
namespace {

struct JsonOut {
  int32_t code = -1;
  JsonValueKind kind = JsonValueKind::kEmpty;
  int32_t size = -1;
  std::string text;
};

// Sizes a text, writes it and checks the writer kept to the size.
JsonOut ToJson(const std::string& t, bool allow = true, bool raw = false) {
  JsonOut out;
  int32_t start = -1, end = -1;
  out.code = GetJsonValueLength(t.data(), static_cast<int32_t>(t.size()), &start, &end, &out.size, &out.kind, allow);
  if (out.code != kOk) return out;
  std::string buffer(static_cast<size_t>(out.size) + 1, '\x7f');
  EXPECT_EQ(WriteJsonValue(t.data(), buffer.data(), start, end, out.kind, raw), kOk);
  out.text = buffer.c_str();
  if (!raw) {
    EXPECT_EQ(out.text.size(), static_cast<size_t>(out.size)) << t;
  }
  return out;
}

TEST(JsonValueTextTest, KindsSizesAndOutput) {
  struct Case {
    const char* input;
    JsonValueKind kind;
    const char* json;
  } cases[] = {
      {"12.5", JsonValueKind::kNumber, "12.5"},
      {"  42  ", JsonValueKind::kNumber, "42"},
      {"-3", JsonValueKind::kPlainString, "\"-3\""},  // a sign does not start a number here
      {"1.2.3", JsonValueKind::kPlainString, "\"1.2.3\""},
      {"0", JsonValueKind::kNumber, "0"},
      {"0.75", JsonValueKind::kNumber, "0.75"},
      {"01", JsonValueKind::kPlainString, "\"01\""},  // not a JSON number: a string
      {"3.", JsonValueKind::kPlainString, "\"3.\""},
      {"00.5", JsonValueKind::kPlainString, "\"00.5\""},
      {"", JsonValueKind::kEmpty, "\"\""},
      {"   ", JsonValueKind::kEmpty, "\"\""},
      {"{\"a\":1}", JsonValueKind::kJson, "{\"a\":1}"},
      {" [1, 2] \n", JsonValueKind::kJson, "[1, 2]"},
      {"{a:1}", JsonValueKind::kPlainString, "\"{a:1}\""},  // not JSON: a string
      {"hello", JsonValueKind::kPlainString, "\"hello\""},
      {"say \\\"hi\\\"", JsonValueKind::kPlainString, "\"say \\\"hi\\\"\""},  // escape pairs kept
      {"line\nbreak", JsonValueKind::kEscapedString, "\"line\\nbreak\""},
      {"a\"b", JsonValueKind::kEscapedString, "\"a\\\"b\""},
      {"c:\\dir", JsonValueKind::kEscapedString, "\"c:\\\\dir\""},
      {"ends\\", JsonValueKind::kEscapedString, "\"ends\\\\\""},
      {"x\\\\\"", JsonValueKind::kEscapedString, "\"x\\\\\\\\\\\"\""},  // the quote is not escaped by the pair
      {"tab\there\r.", JsonValueKind::kEscapedString, "\"tab\\there\\r.\""},
      {"bell\a", JsonValueKind::kEscapedString, "\"bell\\u0007\""},  // any control character is escaped
      {"\b\f", JsonValueKind::kEscapedString, "\"\\b\\f\""},
      {"x\x1fy\x0bz", JsonValueKind::kEscapedString, "\"x\\u001fy\\u000bz\""},
      {"esc\x1b[0m", JsonValueKind::kEscapedString, "\"esc\\u001b[0m\""},
      {"say \\\"hi\\\"\x01", JsonValueKind::kEscapedString, "\"say \\\\\\\"hi\\\\\\\"\\u0001\""},  // pairs escaped too
      {"\\u0041", JsonValueKind::kEscapedString, "\"\\\\u0041\""},  // a backslash of the text, not an escape
      {"a/b\x7f\xc3\xa9", JsonValueKind::kPlainString, "\"a/b\x7f\xc3\xa9\""},  // no escape needed
  };
  for (const Case& c : cases) {
    const JsonOut out = ToJson(c.input);
    EXPECT_EQ(out.code, kOk) << c.input;
    EXPECT_EQ(out.kind, c.kind) << c.input;
    EXPECT_EQ(out.text, c.json) << c.input;
    // What the writer gives for a string is valid JSON when wrapped.
    const std::string wrapped = "[" + out.text + "]";
    EXPECT_EQ(CheckJsonText(wrapped.data(), static_cast<int32_t>(wrapped.size()) - 1, true), kOk) << wrapped;
  }
}

// Every byte value inside a string: the size promised is the size written,
// the output is valid JSON, and it unquotes to the text again.
TEST(JsonValueTextTest, EveryByteIsWrittenAsValidJson) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = std::string("a") + static_cast<char>(byte) + "b";
    const JsonOut out = ToJson(text);
    ASSERT_EQ(out.code, 0) << byte;
    const std::string wrapped = "[" + out.text + "]";
    EXPECT_EQ(CheckJsonText(wrapped.data(), static_cast<int32_t>(wrapped.size()) - 1, false), kOk) << byte;
    if (out.kind == JsonValueKind::kEscapedString) {
      std::string plain(out.text.size(), '\0');
      int32_t length = 0;
      EXPECT_EQ(UnquoteJsonText(out.text.data(), static_cast<int32_t>(out.text.size()), plain.data(), &length), kOk);
      EXPECT_EQ(plain.substr(0, static_cast<size_t>(length)), text) << byte;
    }
  }
}

TEST(JsonValueTextTest, UnbalancedObjectOrArrayIsAnError) {
  EXPECT_EQ(ToJson("{\"a\":1").code, kInvalidJsonText);
  EXPECT_EQ(ToJson("[1,2").code, kInvalidJsonText);
  EXPECT_EQ(ToJson("[1,2}").code, kInvalidJsonText);
}

TEST(JsonValueTextTest, RawModeDropsTheQuotes) {
  EXPECT_EQ(ToJson("a\nb", true, true).text, "a\\nb");
  EXPECT_EQ(ToJson("a\x02" "b", true, true).text, "a\\u0002b");
  EXPECT_EQ(ToJson("plain", true, true).text, "plain");
  EXPECT_EQ(ToJson("", true, true).text, "");
  EXPECT_EQ(ToJson("7", true, true).text, "7");
}

// Every cut of a text is read from a heap copy of exactly its bytes, so that
// a read past its end is caught by the address sanitizer.
TEST(JsonValueTextTest, TruncatedTextsAreReadOnlyToTheirEnd) {
  const std::string text = " {\"a\": [1, \"x\\\"y\\u00e9\"]} \"q\\n\\uD83D\\uDE00\x01\" 12.5\t";
  for (size_t n = 0; n <= text.size(); ++n) {
    std::unique_ptr<char[]> copy(new char[n == 0 ? 1 : n]);
    std::memcpy(copy.get(), text.data(), n);
    const auto length = static_cast<int32_t>(n);
    int32_t start = 0, end = 0, size = 0, unquoted = 0;
    JsonValueKind kind = JsonValueKind::kEmpty;
    const int32_t code = GetJsonValueLength(copy.get(), length, &start, &end, &size, &kind, true);
    EXPECT_TRUE(code == kOk || code == kInvalidJsonText) << n;
    if (code == kOk) {
      std::string out(static_cast<size_t>(size) + 1, '\0');
      EXPECT_EQ(WriteJsonValue(copy.get(), out.data(), start, end, kind, false), kOk);
    }
    std::string plain(n + 1, '\0');
    EXPECT_EQ(UnquoteJsonText(copy.get(), length, plain.data(), &unquoted), kOk);
    EXPECT_LE(unquoted, length);
  }
}

std::string Unquote(const std::string& t, int32_t* size_query) {
  std::string out(t.size() + 1, '\0');
  int32_t length = -1;
  EXPECT_EQ(UnquoteJsonText(t.data(), static_cast<int32_t>(t.size()), out.data(), &length), kOk);
  EXPECT_EQ(UnquoteJsonText(t.data(), static_cast<int32_t>(t.size()), nullptr, size_query), kOk);
  EXPECT_GE(*size_query, length) << t;
  return out.substr(0, static_cast<size_t>(length));
}

TEST(JsonValueTextTest, UnquoteGivesThePlainText) {
  int32_t size = 0;
  EXPECT_EQ(Unquote("\"a\\tb\"", &size), "a\tb");
  EXPECT_EQ(size, 3);
  EXPECT_EQ(Unquote(" \"x\\n\\r\\\"\\\\\\q\" ", &size), "x\n\r\"\\q");
  EXPECT_EQ(size, 6);
  EXPECT_EQ(Unquote("\"plain\"", &size), "plain");
  EXPECT_EQ(size, 7);  // a size query without escapes answers the input length
  EXPECT_EQ(Unquote("bare", &size), "bare");
  EXPECT_EQ(Unquote(std::string(" {\"a\": \"b\"} \0\0", 14), &size), "{\"a\": \"b\"}");
  EXPECT_EQ(Unquote("   ", &size), "");
  EXPECT_EQ(Unquote("\"", &size), "");
  EXPECT_EQ(Unquote("\"\"", &size), "");
}

TEST(JsonValueTextTest, UnquoteDecodesEveryEscape) {
  struct Case {
    const char* json;
    std::string plain;
  } cases[] = {
      {R"("\" \\ \/ \b \f \n \r \t")", "\" \\ / \b \f \n \r \t"},
      {R"("\u0041\u00e9\u00E9")", "A\xc3\xa9\xc3\xa9"},
      {R"("\u0000x")", std::string("\0x", 2)},
      {R"("\u001f\u007F")", "\x1f\x7f"},
      {R"("\u0800\uffff")", "\xe0\xa0\x80\xef\xbf\xbf"},
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},             // a pair is one 4-byte character
      {R"("\udbff\udfff")", "\xf4\x8f\xbf\xbf"},
      {R"("a\uD800\uDC00b")", "a\xf0\x90\x80\x80" "b"},
      // Not valid JSON: the character behind the backslash, as before.
      {R"("\q\x")", "qx"},
      {R"("\u12")", "u12"},
      {R"("\u12G4")", "u12G4"},
      {R"("\uD800")", "uD800"},                              // a lone surrogate has no UTF-8 form
      {R"("\uDC00\n")", "uDC00\n"},
      {R"("\uD800\u0041")", "uD800A"},
      {R"("x\")", "x\\"},                                    // a backslash at the end stays
  };
  for (const Case& c : cases) {
    int32_t size = 0;
    EXPECT_EQ(Unquote(c.json, &size), c.plain) << c.json;
    EXPECT_EQ(size, static_cast<int32_t>(c.plain.size())) << c.json;
  }
}

// A text with escapes cut at every position, read from a heap copy of
// exactly its bytes: a cut escape is never read past the end, and the
// promised length is what is written.
TEST(JsonValueTextTest, UnquoteOfCutEscapesStaysInside) {
  const std::string text = R"("\uD83D\uDE00\u00e9\n\uD800\u12\/\")";
  for (size_t n = 0; n <= text.size(); ++n) {
    for (size_t from = 0; from < n; ++from) {
      const size_t count = n - from;
      std::unique_ptr<char[]> copy(new char[count]);
      std::memcpy(copy.get(), text.data() + from, count);
      const auto length = static_cast<int32_t>(count);
      int32_t promised = -1, written = -1;
      EXPECT_EQ(UnquoteJsonText(copy.get(), length, nullptr, &promised), kOk);
      std::unique_ptr<char[]> out(new char[static_cast<size_t>(promised) + 1]);
      EXPECT_EQ(UnquoteJsonText(copy.get(), length, out.get(), &written), kOk);
      EXPECT_LE(written, promised) << text.substr(from, count);
      EXPECT_LE(written, length) << text.substr(from, count);
    }
  }
}

// Texts with control characters and backslashes of their own: written,
// checked and unquoted, the text comes back.
TEST(JsonValueTextTest, WrittenStringsUnquoteToTheText) {
  const std::string texts[] = {
      std::string("nul\0inside", 10), "\x01\x02\x03 mixed \"quotes\" and \\u0041",
      "\b\f\n\r\t\x0b\x1f", "\\", "\xf0\x9f\x98\x80\x1e", "c:\\new\\table",
  };
  for (const std::string& text : texts) {
    const JsonOut out = ToJson(text);
    ASSERT_EQ(out.code, 0) << text;
    ASSERT_EQ(out.kind, JsonValueKind::kEscapedString) << text;
    const std::string wrapped = "[" + out.text + "]";
    EXPECT_EQ(CheckJsonText(wrapped.data(), static_cast<int32_t>(wrapped.size()) - 1, false), kOk) << out.text;
    int32_t size = 0;
    EXPECT_EQ(Unquote(out.text, &size), text) << out.text;
  }
}

}  // namespace
}  // namespace trelun
