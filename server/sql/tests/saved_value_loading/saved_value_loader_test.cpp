// A row's saved values read back: the chain an INSERT wrote gives the same
// cells, and a damaged chain (from a peer or a replay) is refused without
// touching a byte outside what it names.
#include "server/sql/statement_rows/saved_value_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/statement_rows/saved_values.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

// A flat buffer whose handles are byte offsets.
class FlatBytes final : public ISavedValueBytes {
 public:
  const uint8_t* At(uint32_t handle, uint32_t size) const override {
    if (handle > bytes.size() || size > bytes.size() - handle) return nullptr;
    return bytes.data() + handle;
  }
  // Appends a link and its payload; returns its handle.
  uint32_t Link(uint8_t type, uint8_t column, const std::string& payload, uint32_t next) {
    const auto handle = static_cast<uint32_t>(bytes.size());
    SavedValueLink link{};
    link.type = type;
    link.column = column;
    link.size = static_cast<uint32_t>(payload.size());
    link.next = next;
    bytes.resize(bytes.size() + sizeof link);
    std::memcpy(bytes.data() + handle, &link, sizeof link);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return handle;
  }
  void SetNext(uint32_t handle, uint32_t next) {
    std::memcpy(bytes.data() + handle + offsetof(SavedValueLink, next), &next, sizeof next);
  }
  std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);  // handle 0 is "none"
};

std::string IntPayload(int32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

constexpr auto kInt = static_cast<uint8_t>(ValueType::Int);
constexpr auto kVarchar = static_cast<uint8_t>(ValueType::Varchar);
constexpr auto kJson = static_cast<uint8_t>(ValueType::Json);

TEST(SavedValueLoader, ReadsBackTheCellsAnInsertSaved) {
  testing::TestStatement statement(static_cast<uint8_t>(StatementClass::kInsert));
  CExecuteContext context = statement.Context(nullptr);
  const std::string text = "abc";
  const std::string json = "{\"a\":1}";
  std::vector<ValueCell> saved(6);
  saved[0].type = ValueType::Int;
  saved[0].StoreInt(-7);
  saved[1].type = ValueType::Null;
  saved[2].SetStringRef(text.data(), static_cast<uint32_t>(text.size()), kCollationBinary);
  saved[3].type = ValueType::Bigint;
  saved[3].StoreBigint(int64_t{1} << 40);
  saved[4].type = ValueType::None;  // a slot the row gave nothing
  saved[5].SetStringRef(json.data(), static_cast<uint32_t>(json.size()), kCollationBinary);
  saved[5].type = ValueType::Json;
  uint32_t first = 0;
  ASSERT_EQ(SaveRowValues(context, saved.data(), 6, true, &first), kOk);
  ASSERT_NE(first, 0u);

  std::vector<ValueCell> loaded(6);
  loaded[1].type = ValueType::Int;  // stale values must not survive
  loaded[1].StoreInt(99);
  ASSERT_EQ(LoadRowValues(context, first, loaded.data(), 6, true), kOk);
  EXPECT_EQ(loaded[0].type, ValueType::Int);
  EXPECT_EQ(loaded[0].Int(), -7);
  EXPECT_EQ(loaded[1].type, ValueType::Null);
  EXPECT_EQ(loaded[2].type, ValueType::Varchar);
  EXPECT_EQ(std::string(loaded[2].Text(), loaded[2].length), text);
  EXPECT_EQ(loaded[3].type, ValueType::Bigint);
  EXPECT_EQ(loaded[3].Bigint(), int64_t{1} << 40);
  EXPECT_EQ(loaded[4].type, ValueType::Null);
  EXPECT_EQ(loaded[5].type, ValueType::Json);
  EXPECT_EQ(std::string(loaded[5].Text(), loaded[5].length), json);

  // A row without a link gives all NULL.
  ASSERT_EQ(LoadRowValues(context, 0, loaded.data(), 6, true), kOk);
  for (const ValueCell& cell : loaded) EXPECT_EQ(cell.type, ValueType::Null);
}

// An empty BLOB is a value, not NULL: the row's length counts its entry,
// so the chain keeps it.
TEST(SavedValueLoader, AnEmptyBlobStaysAValue) {
  testing::TestStatement statement(static_cast<uint8_t>(StatementClass::kInsert));
  CExecuteContext context = statement.Context(nullptr);
  std::vector<ValueCell> saved(2);
  SetBlobValue(saved[0], "", 0);
  saved[1].type = ValueType::Int;
  saved[1].StoreInt(4);
  uint32_t first = 0;
  ASSERT_EQ(SaveRowValues(context, saved.data(), 2, false, &first), kOk);
  std::vector<ValueCell> loaded(2);
  ASSERT_EQ(LoadRowValues(context, first, loaded.data(), 2, false), kOk);
  EXPECT_EQ(loaded[0].type, ValueType::Blob);
  EXPECT_EQ(loaded[0].length, 0u);
  EXPECT_EQ(loaded[1].Int(), 4);
}

TEST(SavedValueLoader, RefusesADamagedChain) {
  struct Case {
    const char* name;
    // Builds the chain in `bytes`; returns its first handle.
    uint32_t (*build)(FlatBytes& bytes);
    bool json_slot;
  };
  const Case cases[] = {
      {"column beyond the slots", [](FlatBytes& b) { return b.Link(kInt, 4, IntPayload(1), 0); }, false},
      {"column zero", [](FlatBytes& b) { return b.Link(kInt, 0, IntPayload(1), 0); }, false},
      {"JSON column without a JSON slot", [](FlatBytes& b) { return b.Link(kJson, 254, "{}", 0); }, false},
      {"the JSON slot by its plain number", [](FlatBytes& b) { return b.Link(kJson, 3, "{}", 0); }, true},
      {"slots out of order",
       [](FlatBytes& b) {
         const uint32_t second = b.Link(kInt, 1, IntPayload(1), 0);
         return b.Link(kInt, 2, IntPayload(2), second);
       },
       false},
      {"a slot twice",
       [](FlatBytes& b) {
         const uint32_t second = b.Link(kInt, 1, IntPayload(2), 0);
         const uint32_t first = b.Link(kInt, 1, IntPayload(1), second);
         return first;
       },
       false},
      {"a loop",
       [](FlatBytes& b) {
         const uint32_t first = b.Link(kInt, 1, IntPayload(1), 0);
         const uint32_t second = b.Link(kInt, 2, IntPayload(2), first);
         b.SetNext(first, second);
         return first;
       },
       false},
      {"a link beyond the bytes", [](FlatBytes& b) { return static_cast<uint32_t>(b.bytes.size()) + 4; }, false},
      {"a link that names bytes beyond its end",
       [](FlatBytes& b) {
         const uint32_t first = b.Link(kVarchar, 1, "abcd", 0);
         b.bytes.resize(b.bytes.size() - 2);
         return first;
       },
       false},
      {"a next link beyond the bytes", [](FlatBytes& b) { return b.Link(kInt, 1, IntPayload(1), 1u << 30); },
       false},
      {"a NULL link", [](FlatBytes& b) { return b.Link(static_cast<uint8_t>(ValueType::Null), 1, "", 0); }, false},
      {"an unset type", [](FlatBytes& b) { return b.Link(0, 1, "", 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlatBytes bytes;
    const uint32_t first = c.build(bytes);
    std::vector<ValueCell> cells(3);
    EXPECT_NE(LoadSavedValues(bytes, first, cells.data(), 3, c.json_slot), kOk);
  }
}

TEST(SavedValueLoader, AValueShorterThanItsTypeIsRefused) {
  FlatBytes bytes;
  const uint32_t first = bytes.Link(static_cast<uint8_t>(ValueType::Bigint), 1, IntPayload(1), 0);
  std::vector<ValueCell> cells(2);
  EXPECT_NE(LoadSavedValues(bytes, first, cells.data(), 2, false), kOk);
}

}  // namespace
}  // namespace trelun
