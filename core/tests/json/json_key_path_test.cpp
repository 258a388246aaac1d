// Index key paths over stored JSON documents: names in their written form,
// values of the key's type, the elements a wildcard reads, and damaged
// bytes.
#include "core/json/json_key_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "core/json/json_stored_value.h"
#include "core/values/cell/unsigned_bigint.h"

namespace trelun {
namespace {

class JsonKeyPaths : public testing::Test {
 protected:
  void Open(const std::string& text) {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(MakeStoredJsonValue(pool_, text.data(), static_cast<int32_t>(text.size()), &bytes, &size), kOk);
    stored_.assign(bytes, bytes + size);
    ASSERT_EQ(document_.Open(stored_.data(), static_cast<uint32_t>(stored_.size())), JsonLookup::kFound);
  }
  JsonKeyStep Step(const std::string& name, int32_t subscript = kJsonKeyNoSubscript) {
    names_.push_back(name);
    JsonKeyStep step{"", 0, subscript};
    EXPECT_EQ(SetJsonKeyStepName(names_.back().c_str(), static_cast<int32_t>(names_.back().size()), pool_, &step),
              kOk);
    return step;
  }
  // The key value at the path as "TYPE text", "NULL" or "missing".
  std::string KeyAt(const std::vector<JsonKeyStep>& steps, ValueType type, int32_t element = -1) {
    StoredJsonValue value{};
    if (FindAtJsonKeyPath(document_, steps.data(), static_cast<int32_t>(steps.size()), element, &value) !=
        JsonLookup::kFound) {
      return "missing";
    }
    ValueCell cell{};
    EXPECT_EQ(JsonKeyCell(value, type, pool_, cell), kOk);
    switch (cell.type) {
      case ValueType::Varchar: return "VARCHAR " + std::string(cell.Text(), cell.length);
      case ValueType::Int: return "INT " + std::to_string(cell.Int());
      case ValueType::Bigint: return "BIGINT " + std::to_string(cell.Bigint());
      case ValueType::Double: return "DOUBLE " + std::to_string(cell.Double());
      default: return "NULL";
    }
  }

  CTrelunBufferPool pool_;
  std::vector<uint8_t> stored_;
  StoredJsonDocument document_;
  std::list<std::string> names_;
};

TEST_F(JsonKeyPaths, KeyValuesTakeOnlyValuesOfTheirType) {
  Open(R"({"s":"t\"x","i":-7,"l":12345678901,"d":2.5,"e":1e2,"b":true,"z":null,"o":{"k":1},"big":99999999999999999999,)"
       R"("w":2.0,"tiny":1e-400,"huge":1e19,"least":-9.223372036854775808e18,"le":1.2345678901e10})");
  struct Case {
    const char* name;
    ValueType type;
    const char* key;
  };
  const std::vector<Case> cases = {
      {"s", ValueType::Varchar, "VARCHAR t\"x"}, {"s", ValueType::Int, "NULL"},
      {"i", ValueType::Int, "INT -7"},           {"i", ValueType::Bigint, "BIGINT -7"},
      {"i", ValueType::Double, "DOUBLE -7.000000"}, {"i", ValueType::Varchar, "NULL"},
      {"l", ValueType::Int, "NULL"},             {"l", ValueType::Bigint, "BIGINT 12345678901"},
      {"d", ValueType::Bigint, "NULL"},          {"d", ValueType::Double, "DOUBLE 2.500000"},
      {"e", ValueType::Double, "DOUBLE 100.000000"},
      // A whole number with a point or an exponent compares equal to its
      // integer, so an integer key holds it; a fraction gives no key.
      {"e", ValueType::Int, "INT 100"},          {"w", ValueType::Int, "INT 2"},
      {"w", ValueType::Bigint, "BIGINT 2"},      {"tiny", ValueType::Int, "INT 0"},
      {"tiny", ValueType::Double, "DOUBLE 0.000000"},
      {"huge", ValueType::Bigint, "NULL"},       {"least", ValueType::Bigint, "BIGINT -9223372036854775808"},
      {"le", ValueType::Int, "NULL"},            {"le", ValueType::Bigint, "BIGINT 12345678901"},
      {"b", ValueType::Varchar, "NULL"},         {"z", ValueType::Varchar, "NULL"},
      {"o", ValueType::Varchar, "NULL"},         {"big", ValueType::Bigint, "NULL"},
      {"absent", ValueType::Varchar, "missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(KeyAt({Step(c.name)}, c.type), c.key) << c.name;
}

// What an expression reads at a path carries the JSON kind it compares as:
// numbers and strings as JSON scalars, the rest as JSON text.
TEST_F(JsonKeyPaths, ValuesReadByExpressionsCarryTheirJsonKind) {
  Open(R"({"s":"t\"x","i":-7,"l":12345678901,"d":2.5,"b":true,"z":null,"o":{"k":[1]},)"
       R"("u":18446744073709551615,"h":9223372036854775808,"over":18446744073709551616,)"
       R"("under":-9223372036854775809})");
  struct Case {
    const char* name;
    ValueType type;
    const char* text;  // of a text cell, without its NUL
    bool scalar;
    const char* number = "";  // of an integer cell, unsigned marked with a "u"
  };
  const std::vector<Case> cases = {
      {"s", ValueType::Varchar, "t\"x", true}, {"i", ValueType::Int, "", true},
      {"l", ValueType::Bigint, "", true},      {"d", ValueType::Double, "", true},
      {"b", ValueType::Varchar, "true", false}, {"o", ValueType::Varchar, "{\"k\": [1]}", false},
      {"z", ValueType::Null, "", false},
      // Above BIGINT an integer stays whole up to 2^64-1, as MySQL keeps it.
      {"u", ValueType::Bigint, "", true, "18446744073709551615u"},
      {"h", ValueType::Bigint, "", true, "9223372036854775808u"},
      {"l", ValueType::Bigint, "", true, "12345678901"},
      {"over", ValueType::Double, "", true},   {"under", ValueType::Double, "", true},
  };
  for (const Case& c : cases) {
    StoredJsonValue value{};
    const std::vector<JsonKeyStep> path = {Step(c.name)};
    ASSERT_EQ(FindAtJsonKeyPath(document_, path.data(), 1, -1, &value), JsonLookup::kFound) << c.name;
    ValueCell cell{};
    ASSERT_EQ(JsonLookupCell(value, pool_, cell), kOk);
    EXPECT_EQ(cell.type, c.type) << c.name;
    EXPECT_EQ(cell.IsJsonScalar(), c.scalar) << c.name;
    EXPECT_EQ(cell.IsJsonText(), !c.scalar && c.type == ValueType::Varchar) << c.name;
    if (c.type == ValueType::Varchar) {
      ASSERT_EQ(cell.length, std::strlen(c.text) + 1) << c.name;
      EXPECT_EQ(std::string(cell.Text()), c.text) << c.name;
    }
    if (*c.number != '\0') {
      const std::string number = IsUnsignedBigint(cell) ? std::to_string(static_cast<uint64_t>(cell.Bigint())) + "u"
                                                        : std::to_string(cell.Bigint());
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
}

TEST_F(JsonKeyPaths, NamesAreMatchedInTheirWrittenForm) {
  Open(R"({"ab":1,"a":{"b":2},"q\"":3,"\u00e9":4})");
  EXPECT_EQ(KeyAt({Step("a\\u0062")}, ValueType::Int), "INT 1");
  EXPECT_EQ(KeyAt({Step("a"), Step("b")}, ValueType::Int), "INT 2");
  EXPECT_EQ(KeyAt({Step("q\\\"")}, ValueType::Int), "INT 3");
  EXPECT_EQ(KeyAt({Step("\\u00e9")}, ValueType::Int), "INT 4");
  // A name that is no JSON string's content is refused, never read past.
  for (const std::string bad : {"\\", "a\\x", "\\u12"}) {
    JsonKeyStep step{};
    EXPECT_EQ(SetJsonKeyStepName(bad.c_str(), static_cast<int32_t>(bad.size()), pool_, &step), kInvalidJsonText)
        << bad;
  }
}

TEST_F(JsonKeyPaths, AWildcardStepCountsAndReadsTheArraysElements) {
  Open(R"({"a":[{"k":"x"},{"j":"y"},{"k":"z"}],"s":"not an array"})");
  const std::vector<JsonKeyStep> path = {Step("a", kJsonKeyAnyElement), Step("k")};
  int32_t elements = -1;
  EXPECT_EQ(CountJsonKeyElements(document_, path.data(), 2, &elements), JsonLookup::kFound);
  EXPECT_EQ(elements, 3);
  EXPECT_EQ(KeyAt(path, ValueType::Varchar, 0), "VARCHAR x");
  EXPECT_EQ(KeyAt(path, ValueType::Varchar, 1), "missing");
  EXPECT_EQ(KeyAt(path, ValueType::Varchar, 2), "VARCHAR z");
  EXPECT_EQ(KeyAt(path, ValueType::Varchar, 3), "missing");
  EXPECT_EQ(JsonKeyWildcardStep(path.data(), 2), 0);
  const std::vector<JsonKeyStep> scalar = {Step("s", kJsonKeyAnyElement)};
  EXPECT_EQ(CountJsonKeyElements(document_, scalar.data(), 1, &elements), JsonLookup::kMissing);
  EXPECT_EQ(elements, 0);
  const std::vector<JsonKeyStep> none = {Step("a", 1)};
  EXPECT_EQ(CountJsonKeyElements(document_, none.data(), 1, &elements), JsonLookup::kMissing);
}

TEST_F(JsonKeyPaths, DamagedEntriesAreFoundDamagedNeverFollowed) {
  Open(R"({"a":[1,2,3],"b":"x"})");
  const std::vector<JsonKeyStep> path = {Step("a", kJsonKeyAnyElement)};
  // Every entry byte turned to 0xFF: each lookup answers, none reads past.
  const std::vector<uint8_t> sound = stored_;
  for (size_t at = 12; at < 12 + 14 * 2; ++at) {
    stored_ = sound;
    stored_[at] = 0xFF;
    StoredJsonDocument broken;
    if (broken.Open(stored_.data(), static_cast<uint32_t>(stored_.size())) != JsonLookup::kFound) continue;
    int32_t elements = 0;
    StoredJsonValue value{};
    (void)CountJsonKeyElements(broken, path.data(), 1, &elements);
    for (int32_t e = 0; e < 4; ++e) (void)FindAtJsonKeyPath(broken, path.data(), 1, e, &value);
  }
}

}  // namespace
}  // namespace trelun
