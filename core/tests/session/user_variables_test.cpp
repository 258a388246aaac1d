// Session user variables: the ring, its search and the stored value forms.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/catalog_base/table_field_info.h"
#include "core/common/result_codes.h"
#include "core/encoding/field_sizes.h"
#include "core/session/user_variables.h"
#include "core/tests/support/cells.h"
#include "core/tests/support/member_column.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

// googletest builds a new fixture for each test, so every test starts with an empty ring and slot
// numbers count from 0.
class UserVariables : public ::testing::Test {
 protected:
  UserVariables() { session.userVariables = NewUserVariableRing(); }
  ~UserVariables() override { FreeUserVariableRing(session.userVariables); }

  UserVariableRing& Ring() { return *session.userVariables; }
  // Names as callers pass them: the NUL counted.
  int32_t Set(const std::string& name, const ValueCell& value) {
    return SetUserVariableValue(Ring(), name.c_str(), static_cast<int32_t>(name.size() + 1), value);
  }
  UserVariable* Find(const std::string& name) {
    return FindUserVariable(session, name.c_str(), static_cast<int32_t>(name.size() + 1));
  }
  // An unset name reads as NULL, just like a stored NULL; tests that must tell the two apart call
  // Find.
  ValueCell Read(const std::string& name) {
    ValueCell cell{};
    UserVariable* variable = Find(name);
    if (variable == nullptr) {
      SetValueNull(cell);
    } else {
      EXPECT_EQ(LoadUserVariableValue(*variable, cell), kOk);
    }
    return cell;
  }

  CoreSessionContext session;
};

TEST_F(UserVariables, TextIsStoredWithoutItsNulAndReadsBackWithIt) {
  const char ten[] = "0123456789";
  ValueCell text{};
  // The length 11 is ten digits plus the NUL; the record keeps 10, and reading adds the NUL back
  // to give 11 again.
  text.SetStringRef(ten, 11, 33);
  ASSERT_EQ(Set("t", text), kOk);
  UserVariable* variable = Find("t");
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->valueType, static_cast<uint8_t>(ValueType::Varchar));
  EXPECT_EQ(variable->valueLength, 10);
  // The 2 equals the length of the name "t" with its NUL, so a longer name moves the value further
  // into the record.
  EXPECT_EQ(variable->valueOffset, 14 + 2);
  EXPECT_STREQ(variable->Name(), "t");
  ValueCell back = Read("t");
  EXPECT_EQ(back.type, ValueType::Varchar);
  EXPECT_EQ(back.length, 11u);
  EXPECT_EQ(back.collation, 33);
  EXPECT_STREQ(back.Text(), ten);

  // A text without a NUL keeps every byte; the empty text stays a text.
  const char abc[] = {'a', 'b', 'c'};
  text.SetStringRef(abc, 3, 0);
  ASSERT_EQ(Set("t", text), kOk);
  EXPECT_EQ(Read("t").length, 4u);
  EXPECT_STREQ(Read("t").Text(), "abc");
  // Length 1 is the NUL alone. The stored value then has no bytes, and only its type keeps it
  // apart from NULL.
  text.SetStringRef("", 1, 0);
  ASSERT_EQ(Set("t", text), kOk);
  back = Read("t");
  EXPECT_EQ(back.type, ValueType::Varchar);
  EXPECT_EQ(back.length, 1u);
}

// An ENUM or SET value is kept as the text of its members: the variable
// outlives the column definition the value refers to.
TEST_F(UserVariables, EnumAndSetValuesAreKeptAsTheirMembersText) {
  const char* const kMembers[] = {"", "new", "paid"};
  TableFieldInfo column = testing_support::MemberColumn(kMembers, 3);
  // Builds the cell form of a member value: an INT holding the number, the mark in owner telling
  // ENUM from SET, and a pointer to the column that holds the names.
  auto member = [&](int32_t n, uint8_t mark) {
    ValueCell cell = IntCell(n);
    cell.owner = mark;
    cell.SetColumnInfo(&column);
    return cell;
  };
  // An ENUM value indexes the list, so 2 gives "paid" and 0 the empty entry. A SET value is a bit
  // mask: 3 is bits 0 and 1, the members "new" and "paid", giving 8 characters and a NUL, hence 9.
  ASSERT_EQ(Set("e", member(2, kEnumMark)), kOk);
  ASSERT_EQ(Set("s", member(3, kSetMark)), kOk);
  ASSERT_EQ(Set("z", member(0, kEnumMark)), kOk);
  // Done after storing and before reading, so a record that still relied on the column could not
  // produce the member names.
  column.m_pEnumNames = nullptr;  // the definition is gone
  EXPECT_EQ(testing::Show(Read("e")), "VARCHAR 'paid' 5");
  EXPECT_EQ(testing::Show(Read("s")), "VARCHAR 'new,paid' 9");
  EXPECT_EQ(testing::Show(Read("z")), "VARCHAR '' 1");
}

TEST_F(UserVariables, EveryTypeReadsBack) {
  ValueCell cells[9]{};
  SetValueInt(cells[0], -7);
  SetValueBigint(cells[1], 1LL << 40);
  cells[2].SetDouble(2.25, ValueType::Double);
  cells[3].SetDouble(45000.5, ValueType::DateTime);
  cells[4].SetTime(TimeParts{1, 2, 3, 4});
  cells[5].SetDate(DateParts{1, 3, 2026});
  ASSERT_EQ(DecimalFromText("-98765.4321", cells[6]), kOk);
  // Zero bytes at both ends show that the length, not a NUL, decides where a BLOB stops.
  const unsigned char bytes[] = {0, 0xFF, 0};
  SetBlobValue(cells[7], bytes, sizeof bytes);
  SetValueNull(cells[8]);
  for (ValueCell& cell : cells) {
    SCOPED_TRACE(int(cell.type));
    // All types go under one name, so each pass also stores over a value of another type.
    ASSERT_EQ(Set("v", cell), kOk);
    ValueCell back = Read("v");
    ASSERT_EQ(back.type, cell.type);
    switch (cell.type) {
      case ValueType::Decimal:
        EXPECT_EQ(DecimalCompare(back, cell), 0);
        break;
      case ValueType::Blob:
        ASSERT_EQ(back.length, sizeof bytes);
        EXPECT_EQ(std::memcmp(back.Text(), bytes, sizeof bytes), 0);
        break;
      case ValueType::Null:
        break;
      default:
        // Compares only the payload bytes the type uses: 8 - 4 * 1 = 4 when the data size is 4, as
        // for an INT, and 8 otherwise.
        EXPECT_EQ(std::memcmp(back.payload, cell.payload, 8 - 4 * (GetValueDataSize(cell) == 4)), 0);
    }
  }
}

// A hexadecimal literal is kept as the BLOB of its bytes, not its written
// text and not its pointer.
TEST_F(UserVariables, AHexadecimalLiteralReadsBackAsItsBytes) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"0x4142", "AB"},
      {"X'4142'", "AB"},
      {"x'61'", "a"},
      {"0x141", std::string("\x01" "A", 2)},
      {"0x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ValueCell hex = testing::HexLiteralCell(c.text);
    ASSERT_EQ(Set("h", hex), kOk);
    const ValueCell back = Read("h");
    EXPECT_EQ(back.type, ValueType::Blob);
    ASSERT_EQ(back.length, c.bytes.size());
    if (!c.bytes.empty()) {
      EXPECT_EQ(std::string(back.Text(), back.length), c.bytes);
      // Equal bytes alone would also pass if the record had merely kept the literal's address.
      EXPECT_NE(static_cast<const void*>(back.Text()), static_cast<const void*>(hex.Text()));
    }
  }
}

TEST_F(UserVariables, NamesAreCaseSensitiveAndUnsetNamesAreNotFound) {
  ASSERT_EQ(Set("a", IntCell(1)), kOk);
  ASSERT_EQ(Set("A", IntCell(2)), kOk);
  EXPECT_EQ(Read("a").Int(), 1);
  EXPECT_EQ(Read("A").Int(), 2);
  EXPECT_EQ(FindUserVariable(session, "a", 1), Find("a")) << "a trailing NUL does not count";
  // "a" is set and is a prefix of "ab", so a match on the first characters alone would fail here.
  EXPECT_EQ(Find("ab"), nullptr);
  EXPECT_EQ(Find("never"), nullptr);
  EXPECT_EQ(FindUserVariable(session, nullptr, 0), nullptr);
  ASSERT_EQ(SetUserVariableValue(Ring(), nullptr, 0, IntCell(3)), kOk);  // the empty name is a name too
  EXPECT_EQ(Read("").Int(), 3);
}

TEST_F(UserVariables, ALargerValueTakesANewRecordThatHidesTheOld) {
  ASSERT_EQ(Set("x", IntCell(5)), kOk);
  UserVariable* small = Find("x");
  ASSERT_EQ(Set("x", IntCell(6)), kOk);
  EXPECT_EQ(Find("x"), small) << "a value that fits is stored in place";
  EXPECT_EQ(Ring().next, 1);

  const std::string long_text(600, 'y');
  ValueCell text{};
  text.SetStringRef(long_text.c_str(), 601, 0);
  ASSERT_EQ(Set("x", text), kOk);
  EXPECT_EQ(Ring().next, 2);
  EXPECT_EQ(Ring().slots[0], small) << "the old record stays until its slot is reused";
  EXPECT_EQ(Read("x").length, 601u);
  // Text records grow in 512-byte steps, so a similar text fits in place.
  UserVariable* large = Find("x");
  // Offset plus capacity is the size of the whole record. With the value at offset 16, 600 bytes
  // of text need 616, which rounds up to 1024 and leaves a capacity of 1008.
  EXPECT_EQ(large->valueOffset + large->valueCapacity, 1024);
  text.SetStringRef(long_text.c_str(), 500, 0);
  ASSERT_EQ(Set("x", text), kOk);
  EXPECT_EQ(Find("x"), large);
}

TEST_F(UserVariables, TheRingWrapsAndReusesItsOldestSlot) {
  // Filling every slot brings next back to 0, so the next new name lands on v0, the oldest record.
  for (int i = 0; i < kUserVariableSlots; ++i) ASSERT_EQ(Set("v" + std::to_string(i), IntCell(i)), kOk);
  EXPECT_EQ(Ring().next, 0);
  EXPECT_EQ(Read("v0").Int(), 0) << "the oldest record is still readable while it is there";
  ASSERT_EQ(Set("v1024", IntCell(1024)), kOk);
  EXPECT_EQ(Ring().next, 1);
  EXPECT_EQ(Find("v0"), nullptr);
  EXPECT_EQ(Read("v1").Int(), 1);
  EXPECT_EQ(Read("v1024").Int(), 1024);
  EXPECT_EQ(Ring().slots[0], Find("v1024"));
}

TEST_F(UserVariables, AssignmentsSearchThe513NewestRecords) {
  // With 512 newer records x is the 513th newest and is updated in place, so next stays. With 513
  // it is the 514th, the assignment misses it and appends a second record, which the read then
  // finds first.
  for (int others : {512, 513}) {
    SCOPED_TRACE(others);
    // Records left from the first pass would shift the distances, so each pass gets its own ring.
    // The fixture frees the last one.
    FreeUserVariableRing(session.userVariables);
    session.userVariables = NewUserVariableRing();
    ASSERT_EQ(Set("x", IntCell(1)), kOk);
    for (int i = 0; i < others; ++i) ASSERT_EQ(Set("o" + std::to_string(i), IntCell(i)), kOk);
    const int32_t next = Ring().next;
    ASSERT_EQ(Set("x", IntCell(2)), kOk);
    EXPECT_EQ(Ring().next, others == 512 ? next : next + 1);
    EXPECT_EQ(Read("x").Int(), 2);
  }
}

TEST_F(UserVariables, ClearThenStore) {
  int32_t slot = -1;
  // Clearing an unknown name creates its record with room for at least the requested 100 bytes and
  // reports the slot for the store that follows.
  ASSERT_EQ(ClearUserVariableValue(Ring(), "c", 2, 100, slot), kOk);
  EXPECT_EQ(slot, 0);
  UserVariable* cleared = Ring().slots[0];
  EXPECT_EQ(cleared->valueType, static_cast<uint8_t>(ValueType::Null));
  EXPECT_GE(cleared->valueCapacity, 100);
  EXPECT_EQ(cleared->valueOffset + cleared->valueCapacity, 512);

  // The store takes the slot's address, not the record, because it may have to put a larger record
  // there. An INT fits, so the pointer stays the same.
  ASSERT_EQ(StoreUserVariableValue(&Ring().slots[slot], IntCell(42)), kOk);
  EXPECT_EQ(Ring().slots[slot], cleared);
  EXPECT_EQ(Read("c").Int(), 42);

  // Clearing again finds the record: emptied, its type kept.
  ASSERT_EQ(ClearUserVariableValue(Ring(), "c", 2, 8, slot), kOk);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(cleared->valueLength, 0);
  EXPECT_EQ(cleared->valueType, static_cast<uint8_t>(ValueType::Int));

  // A value larger than the record replaces it in the same slot.
  const std::string long_text(700, 'z');
  ValueCell text{};
  text.SetStringRef(long_text.c_str(), 701, 0);
  ASSERT_EQ(StoreUserVariableValue(&Ring().slots[slot], text), kOk);
  // Read again from the slot, since the earlier pointer may no longer be the record. The name is
  // carried over, and next stays 1 because no new slot was taken.
  UserVariable* replaced = Ring().slots[slot];
  EXPECT_EQ(replaced->valueOffset + replaced->valueCapacity, 1024);
  EXPECT_STREQ(replaced->Name(), "c");
  EXPECT_EQ(Read("c").length, 701u);
  EXPECT_EQ(Ring().next, 1);

  UserVariable* empty = nullptr;
  EXPECT_EQ(StoreUserVariableValue(&empty, text), kNullArgument);
}

// Answers every fetch with the INT 77 and counts the calls, so a test can tell a ring hit from a
// fetch.
class FakeCluster : public UserVariableSource {
 public:
  int32_t FetchUserVariable(CoreSessionContext& session, const char* name, int32_t nameLength,
                            UserVariable** record) override {
    ++calls;
    int32_t slot = -1;
    int32_t code = ClearUserVariableValue(*session.userVariables, name, nameLength, 8, slot);
    if (code != kOk) return code;
    ValueCell value{};
    SetValueInt(value, 77);
    // The record is handed out only after the store, and from the slot, because storing may
    // replace the record that clearing made.
    code = StoreUserVariableValue(&session.userVariables->slots[slot], value);
    *record = session.userVariables->slots[slot];
    return code;
  }
  int calls = 0;
};

TEST_F(UserVariables, AForwardedSessionAsksTheClusterForWhatItLacks) {
  FakeCluster cluster;
  SetUserVariableSource(&cluster);
  EXPECT_EQ(Find("remote"), nullptr);
  EXPECT_EQ(cluster.calls, 0) << "a session of this node holds all its variables";

  // From here a name missing from the ring goes to the source, while one that is present, such as
  // "local", is answered without a call.
  session.forwarded = 1;
  ASSERT_EQ(Set("local", IntCell(1)), kOk);
  EXPECT_EQ(Read("local").Int(), 1);
  EXPECT_EQ(cluster.calls, 0);
  EXPECT_EQ(Read("remote").Int(), 77);
  EXPECT_EQ(cluster.calls, 1);
  EXPECT_EQ(Read("remote").Int(), 77);
  EXPECT_EQ(cluster.calls, 1) << "the fetched value is kept in the ring";
  // The registration is not tied to the session, so it must end before the local cluster is
  // destroyed, or a later lookup could call through a dangling pointer.
  SetUserVariableSource(nullptr);
}

}  // namespace
}  // namespace trelun
