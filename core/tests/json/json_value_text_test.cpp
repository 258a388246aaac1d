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
  if (out.code != 0) return out;
  std::string buffer(static_cast<size_t>(out.size) + 1, '\x7f');
  EXPECT_EQ(WriteJsonValue(t.data(), buffer.data(), start, end, out.kind, raw), 0);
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
  };
  for (const Case& c : cases) {
    const JsonOut out = ToJson(c.input);
    EXPECT_EQ(out.code, 0) << c.input;
    EXPECT_EQ(out.kind, c.kind) << c.input;
    EXPECT_EQ(out.text, c.json) << c.input;
    // What the writer gives for a string is valid JSON when wrapped.
    const std::string wrapped = "[" + out.text + "]";
    EXPECT_EQ(CheckJsonText(wrapped.data(), static_cast<int32_t>(wrapped.size()) - 1, true), 0) << wrapped;
  }
}

TEST(JsonValueTextTest, UnbalancedObjectOrArrayIsAnError) {
  EXPECT_EQ(ToJson("{\"a\":1").code, kInvalidJsonText);
  EXPECT_EQ(ToJson("[1,2").code, kInvalidJsonText);
  EXPECT_EQ(ToJson("[1,2}").code, kInvalidJsonText);
}

TEST(JsonValueTextTest, RawModeDropsTheQuotes) {
  EXPECT_EQ(ToJson("a\nb", true, true).text, "a\\nb");
  EXPECT_EQ(ToJson("plain", true, true).text, "plain");
  EXPECT_EQ(ToJson("", true, true).text, "");
  EXPECT_EQ(ToJson("7", true, true).text, "7");
}

// Every cut of a text is read from a heap copy of exactly its bytes, so that
// a read past its end is caught by the address sanitizer.
TEST(JsonValueTextTest, TruncatedTextsAreReadOnlyToTheirEnd) {
  const std::string text = " {\"a\": [1, \"x\\\"y\"]} \"q\\n\" 12.5\t";
  for (size_t n = 0; n <= text.size(); ++n) {
    std::unique_ptr<char[]> copy(new char[n == 0 ? 1 : n]);
    std::memcpy(copy.get(), text.data(), n);
    const auto length = static_cast<int32_t>(n);
    int32_t start = 0, end = 0, size = 0, unquoted = 0;
    JsonValueKind kind = JsonValueKind::kEmpty;
    const int32_t code = GetJsonValueLength(copy.get(), length, &start, &end, &size, &kind, true);
    EXPECT_TRUE(code == 0 || code == kInvalidJsonText) << n;
    if (code == 0) {
      std::string out(static_cast<size_t>(size) + 1, '\0');
      EXPECT_EQ(WriteJsonValue(copy.get(), out.data(), start, end, kind, false), 0);
    }
    std::string plain(n + 1, '\0');
    EXPECT_EQ(UnquoteJsonText(copy.get(), length, plain.data(), &unquoted), 0);
    EXPECT_LE(unquoted, length);
  }
}

std::string Unquote(const std::string& t, int32_t* size_query) {
  std::string out(t.size() + 1, '\0');
  int32_t length = -1;
  EXPECT_EQ(UnquoteJsonText(t.data(), static_cast<int32_t>(t.size()), out.data(), &length), 0);
  EXPECT_EQ(UnquoteJsonText(t.data(), static_cast<int32_t>(t.size()), nullptr, size_query), 0);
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

}  // namespace
}  // namespace trelun
