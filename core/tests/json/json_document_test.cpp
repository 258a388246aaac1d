/*
 * Runs JSON text through Parse and then Normalize, and compares the normal text, the error code or
 * the node tree with what is expected. Normal text has sorted member names, the first of each
 * repeated name, and one blank after each colon and comma. Tree offsets refer to that text, so
 * they are read only after Normalize. Document memory comes from a pool that must outlive the
 * document. The last tests probe the limits and check member order against a standard stable sort.
 */
#include "core/json/json_document.h"
#include "core/json/json_text_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace trelun {
namespace {

struct Parsed {
  int32_t code;
  std::string text;  // the normal form, when the parse succeeded
};

// Normalize runs only when the parse succeeded, and the first failure is what the caller sees. The
// result is copied into a string because the document and its pool end with this function.
Parsed Normal(const std::string& text) {
  CTrelunBufferPool pool;
  CTrelunJson document(pool);
  int32_t code = document.Parse(text.data(), static_cast<int32_t>(text.size()));
  if (code == kOk) code = document.Normalize();
  if (code != kOk) return {code, ""};
  return {kOk, std::string(document.Text(), static_cast<size_t>(document.Length()))};
}

// MySQL 5.7's answers for JSON column values: what a client reads back, or
// the refusal (every code here goes out as MySQL's 3140).
TEST(JsonDocumentTest, ColumnValuesReadBackAsMysqlShowsThem) {
  // Names sort by their bytes and a repeated name keeps its first value, while numbers keep their
  // written form, so 1e5 stays 1e5. Text that is empty or only blanks is refused.
  struct Case {
    const char* text;
    const char* normal;  // null: refused
  } cases[] = {
      {R"({"b":1,"a":[2,3]})", R"({"a": [2, 3], "b": 1})"},
      {R"({"bb":1,"a":2,"ab":3})", R"({"a": 2, "ab": 3, "bb": 1})"},
      {R"({"a":1,"a":2})", R"({"a": 1})"},
      {R"( [1,{"b":[]}] )", R"([1, {"b": []}])"},
      {"-1", "-1"},
      {R"("x")", R"("x")"},
      {"null", "null"},
      {"1e5", "1e5"},
      {"+1", nullptr},
      {"01", nullptr},
      {".5", nullptr},
      {"1.", nullptr},
      {"[1 2]", nullptr},
      {"[1,]", nullptr},
      {R"({"a":1,})", nullptr},
      {R"({"a"::1})", nullptr},
      {"{a:1}", nullptr},
      {"[tru]", nullptr},
      {"", nullptr},
      {"  \n", nullptr},
  };
  for (const Case& c : cases) {
    const Parsed parsed = Normal(c.text);
    if (c.normal == nullptr) {
      // Any refusal will do here; the exact codes are pinned by the next test.
      EXPECT_NE(parsed.code, kOk) << c.text;
    } else {
      EXPECT_EQ(parsed.code, kOk) << c.text;
      EXPECT_EQ(parsed.text, c.normal) << c.text;
    }
  }
}

// Some codes cover more than their names suggest. A missing comma, as in "[1 2]", gives
// kJsonColonNotFound, the same as a missing colon. A wrong closing bracket depends on the bracket:
// "[1}" gives kJsonInvalidObjectEnd, but an object closed by "]" gives kInvalidJsonText.
TEST(JsonDocumentTest, EachSyntaxFaultHasItsCode) {
  struct Case {
    const char* text;
    int32_t code;
  } cases[] = {
      {R"({,"a":1})", kJsonInvalidComma},
      {R"({"a":1 "b":2})", kJsonColonNotFound},
      {R"({"a" 1})", kJsonColonNotFound},
      {R"({"a":1])", kInvalidJsonText},
      {R"({"a":1)", kJsonInvalidObjectEnd},
      {"[1,2", kJsonInvalidArrayEnd},
      {"[1,]", kJsonInvalidComma},
      {"[,1]", kJsonInvalidComma},
      {R"({"a"::1})", kJsonInvalidKeyValuePair},
      {"{a:1}", kJsonKeyNotFound},
      {"{1:1}", kJsonKeyNotFound},
      {R"({{"a":1}})", kJsonInvalidObjects},
      {R"({[1]})", kJsonInvalidArray},
      {"[1:2]", kJsonInvalidArray},
      {"[1}", kJsonInvalidObjectEnd},
      {"[1 2]", kJsonColonNotFound},
      {"[tru]", kJsonInvalidObjects},
      {"[+1]", kJsonInvalidNumber},
      {"[1]2", kInvalidJsonText},
      {"1 2", kInvalidJsonText},
      {R"(["a\q"])", kInvalidJsonText},
      {"[\"tab\there\"]", kInvalidJsonText},
      {R"(["open)", kInvalidJsonText},
      {"[1\\]", kInvalidJsonText},
      {":", kInvalidJsonText},
  };
  for (const Case& c : cases) EXPECT_EQ(Normal(c.text).code, c.code) << c.text;
}

// Whole numbers are sorted by how long they are written, not by value: nine characters give
// kInteger and ten give kLongInteger, though 1234567890 would still fit in 32 bits. A point or an
// exponent makes a number kDecimal, even for 1e5.
TEST(JsonDocumentTest, NumberKindsByWrittenLength) {
  struct Case {
    const char* text;
    JsonNodeKind kind;
  } cases[] = {
      {"123456789", JsonNodeKind::kInteger},     {"1234567890", JsonNodeKind::kLongInteger},
      {"-12345678", JsonNodeKind::kInteger},     {"1e5", JsonNodeKind::kDecimal},
      {"-1.5E+3", JsonNodeKind::kDecimal},       {"2.50", JsonNodeKind::kDecimal},
      {"true", JsonNodeKind::kBoolean},          {"false", JsonNodeKind::kBoolean},
      {"null", JsonNodeKind::kNull},             {R"("s")", JsonNodeKind::kString},
  };
  for (const Case& c : cases) {
    CTrelunBufferPool pool;
    CTrelunJson document(pool);
    // Wrapping the value in an array makes it the root's first child. Parse alone sets the kind,
    // so Normalize is not needed.
    const std::string array = std::string("[") + c.text + "]";
    ASSERT_EQ(document.Parse(array.data(), static_cast<int32_t>(array.size())), kOk) << c.text;
    EXPECT_EQ(document.Root()->first_child->kind, c.kind) << c.text;
  }
}

TEST(JsonDocumentTest, TreeDescribesTheNormalText) {
  CTrelunBufferPool pool;
  CTrelunJson document(pool);
  const std::string text = R"({"z": {"y":[true, "s\"q"], "x":{}}, "a\u0062":1.50, "ab":2})";
  ASSERT_EQ(document.Parse(text.data(), static_cast<int32_t>(text.size())), kOk);
  ASSERT_EQ(document.Normalize(), kOk);
  const std::string normal(document.Text(), static_cast<size_t>(document.Length()));
  // Two spellings of one name are one name; the first stays; 1.50 keeps its text.
  EXPECT_EQ(normal, R"({"ab": 1.50, "z": {"x": {}, "y": [true, "s\"q"]}})");
  const JsonNode* root = document.Root();
  // The dropped duplicate has left the tree as well as the text: only "ab" and "z" are counted.
  EXPECT_EQ(root->member_count, 2);
  EXPECT_EQ(root->value_length, document.Length());
  for (const JsonNode* n = root; n != nullptr; n = NextJsonNode(n, root)) {
    // Each node's offset and length must cut out a piece that is valid JSON and already normal, so
    // normalizing it again changes nothing. For strings the piece includes the quotes.
    const std::string value = normal.substr(static_cast<size_t>(n->value_offset), static_cast<size_t>(n->value_length));
    const std::string again = Normal(value).text;
    EXPECT_EQ(value, again);
    if (n->name != nullptr) {
      // key_offset points at the opening quote, hence the two extra bytes: "ab" is cut as 4 bytes.
      EXPECT_EQ(normal.substr(static_cast<size_t>(n->key_offset), n->name_length + 2u),
                "\"" + std::string(n->name, n->name_length) + "\"");
    }
  }
}

TEST(JsonDocumentTest, PrettyTextIndentsTwoBlanksALevel) {
  CTrelunBufferPool pool;
  CTrelunJson document(pool);
  const std::string text = R"({"a":1,"b":[1,2],"c":{},"d":[]})";
  ASSERT_EQ(document.Parse(text.data(), static_cast<int32_t>(text.size())), kOk);
  const char* pretty = nullptr;
  int32_t length = 0;
  // Pretty text is written straight after Parse, without Normalize. Empty objects and arrays stay
  // on one line as {} and [].
  ASSERT_EQ(document.WritePrettyText(&pretty, &length), kOk);
  EXPECT_EQ(std::string(pretty, static_cast<size_t>(length)),
            "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": {},\n  \"d\": []\n}");
  const std::string seven = R"({"a":1,"b":[1,2]})";
  // The same document is parsed again. `pretty` was already compared by then, and it is fetched
  // anew below.
  ASSERT_EQ(document.Parse(seven.data(), static_cast<int32_t>(seven.size())), kOk);
  ASSERT_EQ(document.WritePrettyText(&pretty, &length), kOk);
  // Built without the length, so this also requires the pretty text to end in a NUL.
  EXPECT_EQ(std::string(pretty), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ]\n}");
}

TEST(JsonDocumentTest, LimitsAreRefusedNeverCut) {
  const std::string deep_ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_EQ(Normal(deep_ok).code, kOk);
  const std::string too_deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  EXPECT_EQ(Normal(too_deep).code, kJsonNestedTooDeeply);
  // 253 bytes is the longest name. In the stored key index a key length of 254 marks an array
  // element, so a name of that length could not be told apart from one.
  const std::string name253 = "{\"" + std::string(253, 'n') + "\":1}";
  EXPECT_EQ(Normal(name253).code, kOk);
  const std::string name254 = "{\"" + std::string(254, 'n') + "\":1}";
  EXPECT_EQ(Normal(name254).code, kJsonMemberNameTooLong);
  // The opening "[0" is the first member, so the loop starts at 1 and ends with exactly
  // kMaxJsonMembers; the last check adds one more.
  std::string many = "[0";
  for (int i = 1; i < kMaxJsonMembers; ++i) many += ",0";
  EXPECT_EQ(Normal(many + "]").code, kOk);
  EXPECT_EQ(Normal(many + ",0]").code, kJsonTooManyMembers);
}

TEST(JsonDocumentTest, ManyMembersSortFastAndStable) {
  // 65,534 members in reverse order, every name twice: an insertion sort
  // would take billions of steps.
  std::string text = "{";
  // Adding 100000 gives all names six digits, so byte order equals number order. 32,767 names
  // written twice make 65,534 members.
  for (int i = 32766; i >= 0; --i) {
    const std::string name = "\"k" + std::to_string(100000 + i) + "\"";
    text += name + ":1," + name + ":2,";
  }
  // Replaces the comma left after the last member.
  text.back() = '}';
  const Parsed parsed = Normal(text);
  ASSERT_EQ(parsed.code, kOk);
  EXPECT_EQ(parsed.text.substr(0, 29), R"({"k100000": 1, "k100001": 1, )");
  // The second copy of each name carries the value 2, so finding none shows that the first copy
  // was kept throughout.
  EXPECT_EQ(parsed.text.find(": 2"), std::string::npos);
}

// Objects of every size up to a few hundred members, names drawn from a
// small set (so many repeat, many share a prefix of eight bytes or more):
// the members come out as a stable sort of the names keeps them, the first
// of each name with its value.
TEST(JsonDocumentTest, MemberOrderIsAStableSortByNameBytes) {
  // A fixed seed gives the same documents on every run, so a failure can be repeated.
  std::mt19937 random(84);
  // "prefix12\\n" is a backslash and an n in the JSON text. The expected order compares that
  // escaped spelling: the backslash (0x5C) puts it after "prefix123" and before "prefix12a", where
  // a decoded newline (0x0A) would come before both. The name starting with 0xC3 must sort after
  // "~", which needs unsigned bytes.
  const std::vector<std::string> names = {"", "a", "a!", "ab", "b", "prefix12", "prefix123", "prefix12a",
                                          "prefix1", "\xc3\xa9", "z", "~", "prefix12\\n"};
  for (int round = 0; round < 200; ++round) {
    const int n = static_cast<int>(random() % 300);
    std::vector<std::pair<std::string, int>> members;
    std::string text = "{";
    // The value is the member's position, so the output shows which of several equal names
    // survived.
    for (int i = 0; i < n; ++i) {
      const std::string& name = names[random() % names.size()];
      members.emplace_back(name, i);
      text += (i ? "," : "") + ("\"" + name + "\":") + std::to_string(i);
    }
    text += "}";
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
      return a.first < b.first;  // char_traits<char> compares unsigned bytes
    });
    std::string expected = "{";
    for (size_t i = 0; i < members.size(); ++i) {
      // After the stable sort the first of a run is the one written earliest; the others are
      // skipped. With no members the expected text is just "{}".
      if (i > 0 && members[i].first == members[i - 1].first) continue;
      expected += (expected.size() > 1 ? ", " : "") + ("\"" + members[i].first + "\": ") + std::to_string(members[i].second);
    }
    expected += "}";
    EXPECT_EQ(Normal(text).text, expected) << text;
  }
}

}  // namespace
}  // namespace trelun
