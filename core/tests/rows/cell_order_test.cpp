#include "core/rows/cell_order.h"

#include <gtest/gtest.h>

#include "core/values/cell/value_cell_ops.h"
#include "core/values/decimal/decimal_text.h"

namespace trelun {
namespace {

ValueCell Int(int32_t v) {
  ValueCell c{};
  SetValueInt(c, v);
  return c;
}
ValueCell Big(int64_t v) {
  ValueCell c{};
  SetValueBigint(c, v);
  return c;
}
ValueCell Dbl(double v) {
  ValueCell c{};
  c.type = ValueType::Double;
  c.StoreDouble(v);
  return c;
}
ValueCell Dec(const char* text) {
  ValueCell c{};
  EXPECT_EQ(DecimalFromText(text, c), kOk) << text;
  return c;
}
ValueCell Text(const char* s, uint8_t collation = 0) {
  ValueCell c{};
  c.SetStringRef(s, static_cast<uint32_t>(std::strlen(s)) + 1, collation);
  return c;
}
ValueCell Typed(ValueType type, const char* s) {
  ValueCell c = Text(s);
  c.type = type;
  return c;
}
ValueCell Blob(const char* bytes, uint32_t length) {
  ValueCell c{};
  SetBlobValue(c, bytes, length);
  return c;
}
ValueCell Null() {
  ValueCell c{};
  SetValueNull(c);
  return c;
}
ValueCell Date(int16_t year, uint8_t month, uint8_t day) {
  ValueCell c{};
  c.type = ValueType::Date;
  const DateParts parts{day, month, year};
  uint32_t bits = 0;
  std::memcpy(&bits, &parts, sizeof bits);
  c.StoreParts(bits);
  return c;
}

TEST(CellOrderTest, OrdersValues) {
  struct Case {
    ValueCell a, b;
    int32_t order;
  } cases[] = {
      {Int(-5), Int(3), -1},
      {Big(1LL << 40), Big(-1), 1},
      {Dbl(2.5), Dbl(2.5), 0},
      {Dec("10.50"), Dec("9.999"), 1},
      {Date(2024, 1, 31), Date(2024, 2, 1), -1},
      {Date(1999, 12, 31), Date(2000, 1, 1), -1},
      {Text("abc"), Text("ABC"), 0},                    // case ignored by default
      {Text("abc", kCollationBinary), Text("ABC"), 1},  // binary collation: by case
      {Text("ab"), Text("abc"), -1},                    // a prefix sorts first
      {Text("ab"), Text("AB  "), 0},                    // trailing spaces do not count
      {Text("ab\t"), Text("ab"), -1},                  // what follows compares with a space
      {Text("ab", kCollationBinary), Text("ab "), -1},  // but every byte counts in binary
      {Text("ab", kCollationBinaryNumber), Text("ab "), -1},
      {Text("_"), Text("A"), 1},                        // letters through their upper case
      {Text("_", kCollationBinary), Text("a"), -1},     // but bytes in binary: 0x5F before 0x61
      {Text("阿"), Text("做"), -1},                     // by reading: "a" before "zuo"
      {Text("阿", kCollationBinary), Text("做"), 1},    // by bytes: E9 98 BF after E5 81 9A
      {Text("\xE9\x98", kCollationBinaryNumber), Text("阿"), -1},  // a prefix of its bytes
      {Text("\x80", kCollationBinary), Text("é"), -1},
      // BLOBs by their bytes, as memcmp orders them, a prefix first.
      {Blob("ab", 2), Blob("ab", 2), 0},
      {Blob("ab", 2), Blob("ac", 2), -1},
      {Blob("ab", 2), Blob("abc", 3), -1},
      {Blob("b", 1), Blob("abc", 3), 1},
      {Blob("a", 1), Blob("a ", 2), -1},
      {Blob("ab", 2), Blob("ab\0", 3), -1},
      {Blob("a", 1), Blob("A", 1), 1},
      {Blob("\x80", 1), Blob("\x7F", 1), 1},
      {Blob("阿", 3), Blob("做", 3), 1},
      {Blob(nullptr, 0), Blob("", 0), 0},
      {Null(), Blob("", 0), -1},
      {Null(), Int(-100), -1},
      {Null(), Null(), 0},
      {Text("x"), Null(), 1},
      {Int(2), Big(3), -1},                             // numbers across types
      {Big(5), Dbl(4.5), 1},
      {Dec("2.5"), Int(2), 1},
      // A BLOB against a text by the bytes, as the predicates compare
      // them (the text without its NUL), never by type code.
      {Blob("abc", 3), Text("abc"), 0},
      {Blob("abd", 3), Text("abc"), 1},
      {Blob("ABC", 3), Text("abc"), -1},
      {Blob("ab", 2), Text("abc"), -1},
      {Typed(ValueType::Char, "b"), Typed(ValueType::Char, "A"), 1},  // CHAR and TEXT by content
      {Typed(ValueType::Clob, "a"), Typed(ValueType::Clob, "A"), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareCellOrder(c.a, c.b), c.order) << int(c.a.type) << " vs " << int(c.b.type);
    EXPECT_EQ(CompareCellOrder(c.b, c.a), -c.order) << int(c.b.type) << " vs " << int(c.a.type);
  }
}

}  // namespace
}  // namespace trelun
