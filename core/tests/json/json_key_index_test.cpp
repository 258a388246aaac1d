/*
 * Checks the binary form of a JSON document, a directory of headers and member entries followed by
 * the normal text, from both sides. The writer needs a document that has been parsed and
 * normalized, since its entries point into the normal text. The reader opens those bytes and
 * follows a parsed path without building a tree. Small documents pin the exact layout and random
 * ones compare each tree node with its lookup. The last test feeds the reader altered and
 * shortened bytes.
 */
#include "core/json/json_key_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/json/json_key_index_layout.h"
#include "core/json/json_path.h"
#include "core/json/json_stored_lookup.h"

namespace trelun {
namespace {

// `text` is a separate copy of the normal text, which also ends `bytes`; tests use it for expected
// sizes.
struct Stored {
  std::vector<uint8_t> bytes;
  std::string text;
};

Stored Store(const std::string& text) {
  CTrelunBufferPool pool;
  CTrelunJson document(pool);
  EXPECT_EQ(document.Parse(text.data(), static_cast<int32_t>(text.size())), kOk) << text;
  EXPECT_EQ(document.Normalize(), kOk);
  Stored stored;
  // The size must be asked for after Normalize, which can drop members and change the text. The
  // writer gets a buffer of exactly that size.
  stored.bytes.resize(static_cast<size_t>(GetKeyIndexSize(document)));
  WriteJsonKeyIndex(document, stored.bytes.data());
  stored.text.assign(document.Text(), static_cast<size_t>(document.Length()));
  return stored;
}

struct Header {
  int count, zero, end, length;
  bool operator==(const Header&) const = default;
};
struct Entry {
  int kind, key_length, value_length, key_offset, target;
  bool operator==(const Entry&) const = default;
};

// Copied out with memcpy because a structure can start at any byte offset. The result is a plain
// struct that the tests can compare as a whole.
Header HeaderAt(const Stored& s, size_t at) {
  JsonContainerHeader h;
  std::memcpy(&h, s.bytes.data() + at, sizeof h);
  return {h.member_count, h.zero, h.end_offset, h.text_length};
}
Entry EntryAt(const Stored& s, size_t at) {
  JsonMemberEntry e;
  std::memcpy(&e, s.bytes.data() + at, sizeof e);
  EXPECT_EQ(e.reserved, 0);
  return {e.kind, e.key_length, e.value_length, e.key_offset, e.target};
}

TEST(JsonKeyIndexTest, StoredFormIsByteExact) {
  const Stored s = Store(R"({"b":1,"a":[2,3]})");
  // A header takes 12 bytes and each entry 14. The object needs 12 + 2 * 14 = 40, the array inside
  // it another 40, and the text of 21 bytes starts at 80.
  ASSERT_EQ(s.bytes.size(), 80u + 21u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.bytes.data()) + 80, 21), R"({"a": [2, 3], "b": 1})");
  EXPECT_EQ(HeaderAt(s, 0), (Header{2, 0, 80, 21}));
  // For a container the target is the directory offset of its own header, here 40, and the value
  // length leaves out the brackets: "[2, 3]" has 6 characters and is stored as 4.
  EXPECT_EQ(EntryAt(s, 12), (Entry{31, 1, 4, 2, 40}));
  // For a scalar the target is an offset in the text: "b" stands at 15 and its value 1 at 19.
  EXPECT_EQ(EntryAt(s, 26), (Entry{1, 1, 1, 15, 19}));
  EXPECT_EQ(HeaderAt(s, 40), (Header{2, 0, 80, 6}));
  // Array elements have no name: the key length is 254, and the key offset is one past the start
  // of the value, 8 for the value at 7.
  EXPECT_EQ(EntryAt(s, 52), (Entry{1, 254, 1, 8, 7}));
  EXPECT_EQ(EntryAt(s, 66), (Entry{1, 254, 1, 11, 10}));

  const Stored scalar = Store(R"( "a\"b" )");
  ASSERT_EQ(scalar.bytes.size(), 12u + 6u);
  // A scalar document is one header without entries. Its text length counts the quotes and the
  // backslash, 6 in all.
  EXPECT_EQ(HeaderAt(scalar, 0), (Header{0, 0, 12, 6}));

  // An empty object inside an array has a header of its own; a string's
  // entry points past its quote and counts no quotes.
  const Stored nested = Store(R"([{}, "xy"])");
  ASSERT_EQ(nested.bytes.size(), 12u + 2 * 14u + 12u + nested.text.size());
  EXPECT_EQ(EntryAt(nested, 12), (Entry{30, 254, 0, 2, 40}));
  EXPECT_EQ(HeaderAt(nested, 40), (Header{0, 0, 52, 2}));
  EXPECT_EQ(EntryAt(nested, 26), (Entry{6, 254, 2, 6, 6}));
}

// The steps are made by `parser`, so they are used only while it and its pool exist.
const JsonPathStep* Path(CMysqlJson& parser, const char* text) {
  JsonPathStep* first = nullptr;
  EXPECT_EQ(parser.ParsePath(text, static_cast<int32_t>(std::strlen(text)), &first), kOk) << text;
  return first;
}

// The value ends by its length, not by a NUL: for "x" the next stored byte is the closing quote.
std::string Text(const StoredJsonValue& v) { return std::string(v.text, static_cast<size_t>(v.length)); }

TEST(JsonKeyIndexTest, LookupsFollowThePath) {
  CTrelunBufferPool pool;
  CMysqlJson parser(pool);
  // "a", "a!" and "arr" share a prefix, so a lookup that ignored the name length could settle on
  // the wrong member.
  const Stored s = Store(R"({"c":3, "b":"x", "a":1, "arr":[10, {"k":"v\"q"}, [7]], "a!":2, "o":{"p":{"q":null}}})");
  StoredJsonDocument doc;
  ASSERT_EQ(doc.Open(s.bytes.data(), static_cast<uint32_t>(s.bytes.size())), JsonLookup::kFound);
  StoredJsonValue v{};
  ASSERT_EQ(doc.Find(Path(parser, "$.b"), &v), JsonLookup::kFound);
  EXPECT_EQ(v.kind, JsonNodeKind::kString);
  EXPECT_EQ(Text(v), "x");
  ASSERT_EQ(doc.Find(Path(parser, "$.arr[2]"), &v), JsonLookup::kFound);
  EXPECT_EQ(Text(v), "[7]");
  // The array has elements 0 to 2. An index past the end is kMissing, which is an answer and not
  // an error.
  EXPECT_EQ(doc.Find(Path(parser, "$.arr[3]"), &v), JsonLookup::kMissing);
  int32_t count = 0;
  ASSERT_EQ(doc.CountElements(Path(parser, "$.arr[*]"), &count), JsonLookup::kFound);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(doc.Find(Path(parser, "$.arr[1].k"), &v), JsonLookup::kFound);
  const char* plain = nullptr;
  int32_t length = 0;
  // Find returns a string in its escaped spelling, v\"q; this call turns it into the plain v"q.
  ASSERT_EQ(StoredJsonStringText(v, pool, &plain, &length), kOk);
  EXPECT_EQ(std::string(plain, static_cast<size_t>(length)), "v\"q");
  ASSERT_EQ(doc.Find(Path(parser, "$.a"), &v), JsonLookup::kFound);
  EXPECT_EQ(Text(v), "1");
  // A name that is not a plain identifier has to be quoted in the path.
  ASSERT_EQ(doc.Find(Path(parser, "$.\"a!\""), &v), JsonLookup::kFound);
  EXPECT_EQ(Text(v), "2");
  ASSERT_EQ(doc.Find(Path(parser, "$.o.p"), &v), JsonLookup::kFound);
  EXPECT_EQ(Text(v), R"({"q": null})");
  ASSERT_EQ(doc.Find(Path(parser, "$.o.p.q"), &v), JsonLookup::kFound);
  EXPECT_EQ(v.kind, JsonNodeKind::kNull);
  EXPECT_EQ(doc.Find(Path(parser, "$.o.x"), &v), JsonLookup::kMissing);
  // A step that does not fit the value, such as a member of a string or an index into an object,
  // is also kMissing.
  EXPECT_EQ(doc.Find(Path(parser, "$.b.c"), &v), JsonLookup::kMissing);
  EXPECT_EQ(doc.Find(Path(parser, "$[0]"), &v), JsonLookup::kMissing);
}

// A random document of bounded size, written loosely (blanks, member order).
std::string RandomDocument(std::mt19937& random, int depth) {
  // Below depth 3 only the five scalar choices remain, which ends the recursion.
  const int choice = static_cast<int>(random() % (depth > 3 ? 5 : 7));
  switch (choice) {
    case 0:
      return std::to_string(static_cast<int>(random() % 2000) - 1000);
    case 1:
      return random() % 2 ? "12345678901" : "-2.5e3";
    case 2:
      return random() % 2 ? "\"s\\\"t\"" : "\"" + std::string(random() % 3, 'q') + "\"";
    case 3:
      return random() % 2 ? "true" : "null";
    case 4:
      // One time in eight the string has 70,000 characters, more than 16 bits can count; otherwise
      // it is empty.
      return "\"" + std::string(70000 * (random() % 8 == 0), 'L') + "\"";
    case 5: {
      std::string out = "[";
      const int n = static_cast<int>(random() % 4);
      for (int i = 0; i < n; ++i) out += (i ? " , " : "") + RandomDocument(random, depth + 1);
      return out + "]";
    }
    default: {
      std::string out = "{";
      const int n = static_cast<int>(random() % 5);
      const char* names[] = {"a", "a!", "ab", "b", "", "\\u0061", "zz"};
      for (int i = 0; i < n; ++i) {
        out += std::string(i ? "," : "") + "\"" + names[random() % 7] + "\":" + RandomDocument(random, depth + 1);
      }
      return out + "}";
    }
  }
}

// The path of a node of the tree, in MySQL's language.
std::string PathOf(const JsonNode* node) {
  std::string path;
  // Climbs from the node to the root and puts each step in front of the path so far, so the root
  // itself gives "$". Names are always quoted, which makes "" and "a!" valid steps.
  for (; node->parent != nullptr; node = node->parent) {
    path = (node->parent->kind == JsonNodeKind::kObject
                ? ".\"" + std::string(node->name, node->name_length) + "\""
                : "[" + std::to_string(node->array_index) + "]") +
           path;
  }
  return "$" + path;
}

TEST(JsonKeyIndexTest, EveryPathOfTheTreeReadsTheSameThroughTheStoredForm) {
  std::mt19937 random(84);
  for (int round = 0; round < 300; ++round) {
    const std::string text = RandomDocument(random, 0);
    CTrelunBufferPool pool;
    CTrelunJson document(pool);
    ASSERT_EQ(document.Parse(text.data(), static_cast<int32_t>(text.size())), kOk) << text;
    ASSERT_EQ(document.Normalize(), kOk);
    std::vector<uint8_t> bytes(static_cast<size_t>(GetKeyIndexSize(document)));
    WriteJsonKeyIndex(document, bytes.data());
    StoredJsonDocument stored;
    ASSERT_EQ(stored.Open(bytes.data(), static_cast<uint32_t>(bytes.size())), JsonLookup::kFound);
    CMysqlJson parser(pool);
    const JsonNode* root = document.Root();
    for (const JsonNode* n = root; n != nullptr; n = NextJsonNode(n, root)) {
      const std::string path = PathOf(n);
      StoredJsonValue v{};
      ASSERT_EQ(stored.Find(Path(parser, path.c_str()), &v), JsonLookup::kFound) << path << " in " << text;
      EXPECT_EQ(v.kind, n->kind) << path;
      const bool string = n->kind == JsonNodeKind::kString;
      // The tree's value covers the quotes of a string and the stored lookup leaves them out, so
      // the expected text starts one byte later and is two shorter.
      const std::string expected(document.Text() + n->value_offset + (string ? 1 : 0),
                                 static_cast<size_t>(n->value_length - (string ? 2 : 0)));
      EXPECT_EQ(Text(v), expected) << path;
      if (IsJsonContainer(n->kind)) {
        EXPECT_EQ(v.count, n->member_count) << path;
      }
    }
  }
}

TEST(JsonKeyIndexTest, DamagedBytesAreReportedNeverFollowed) {
  const Stored s = Store(R"({"b":1,"a":[2,3,{"x":"y"}]})");
  CTrelunBufferPool pool;
  CMysqlJson parser(pool);
  const JsonPathStep* path = Path(parser, "$.a[2].x");
  // Every single byte of the directory changed, and every cut: each lookup
  // answers, and reads only the bytes it was given.
  for (size_t at = 0; at < s.bytes.size(); ++at) {
    // The loop runs over headers, entries and text alike. Zero, a large positive byte and all ones
    // disturb counts, lengths and offsets in different ways.
    for (const uint8_t value : {uint8_t{0}, uint8_t{0x7F}, uint8_t{0xFF}}) {
      std::vector<uint8_t> damaged = s.bytes;
      damaged[at] = value;
      StoredJsonDocument doc;
      StoredJsonValue v{};
      if (doc.Open(damaged.data(), static_cast<uint32_t>(damaged.size())) == JsonLookup::kFound) {
        (void)doc.Find(path, &v);
      }
    }
    // Keeps the first `at` bytes, starting with an empty input when `at` is 0.
    std::vector<uint8_t> cut(s.bytes.begin(), s.bytes.begin() + static_cast<long>(at));
    StoredJsonDocument doc;
    StoredJsonValue v{};
    if (doc.Open(cut.data(), static_cast<uint32_t>(cut.size())) == JsonLookup::kFound) (void)doc.Find(path, &v);
  }
}

}  // namespace
}  // namespace trelun
