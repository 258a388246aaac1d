/*
 * Maps MySQL column type codes to ValueTypes, mostly through a table built at compile time, and
 * groups ValueTypes into comparison classes. MakeFieldInfo builds a column entry from a full
 * definition and falls back on ConvertMySQLType when the definition carries no value type.
 */
#include "core/catalog_base/column_types.h"

#include <array>
#include <cstring>

#include "core/values/cell/value_cell.h"

namespace trelun {
namespace {

constexpr uint8_t V(ValueType type) { return static_cast<uint8_t>(type); }

// Blob codes (TINY_BLOB .. BLOB) and BIT are decided by the flag and the
// length; their entries here stay 0.
constexpr std::array<uint8_t, 256> MakeMySqlTypeTable() {
  // Zero-filled first, so a code without an assignment below yields 0. With 256 entries, a uint8_t
  // code can index the table without a range check.
  std::array<uint8_t, 256> t{};
  t[0] = V(ValueType::Decimal);
  t[1] = V(ValueType::TinyInt);
  t[2] = V(ValueType::SmallInt);
  t[3] = V(ValueType::Int);
  t[4] = V(ValueType::Double);
  t[5] = V(ValueType::Double);
  t[7] = V(ValueType::DateTime);
  t[8] = V(ValueType::Bigint);
  t[9] = V(ValueType::Int);
  t[10] = V(ValueType::Date);
  t[11] = V(ValueType::Time);
  t[12] = V(ValueType::DateTime);
  t[13] = V(ValueType::SmallInt);  // YEAR: 0 or 1901 to 2155
  t[14] = V(ValueType::DateTime);
  t[17] = V(ValueType::DateTime);
  t[18] = V(ValueType::DateTime);
  t[19] = V(ValueType::Time);
  t[245] = V(ValueType::Json);
  t[246] = V(ValueType::Decimal);
  t[247] = V(ValueType::Enum);
  t[248] = V(ValueType::Set);
  t[253] = V(ValueType::Varchar);
  t[254] = V(ValueType::Char);
  return t;
}

constexpr std::array<uint8_t, 256> kMySqlTypes = MakeMySqlTypeTable();

constexpr uint8_t kFirstBlobCode = 249;
constexpr uint8_t kLastBlobCode = 252;

}  // namespace

uint8_t ConvertMySQLType(uint8_t mysql_type, uint8_t binary, uint32_t length) {
  // Must come before the table lookup, which holds 0 for BIT. The limits are strict: BIT(7) gives
  // TinyInt, BIT(8) SmallInt, BIT(31) Int and BIT(32) Bigint.
  if (mysql_type == kMySqlTypeBit) {
    if (length < 8) return V(ValueType::TinyInt);
    if (length < 16) return V(ValueType::SmallInt);
    if (length < 32) return V(ValueType::Int);
    return V(ValueType::Bigint);
  }
  if (mysql_type >= kFirstBlobCode && mysql_type <= kLastBlobCode) {
    return binary != 0 ? V(ValueType::Blob) : V(ValueType::Clob);
  }
  return kMySqlTypes[mysql_type];
}

uint8_t GetValueTypeClass(uint8_t value_type) {
  switch (static_cast<ValueType>(value_type)) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::Decimal:
      return 1;
    case ValueType::Varchar:
    case ValueType::Blob:
      return 2;
    case ValueType::Null:
      return 5;
    default:
      return 0;
  }
}

void MakeFieldInfo(const TableFieldInfo& definition, FieldInfo* field) {
  // Clears the members not assigned below, m_nFlag6 and the reserved bytes among them, and the
  // whole name buffer.
  std::memset(field, 0, sizeof *field);
  field->m_nPosition = definition.m_nPosition;
  field->m_bNullable = definition.m_bNullable;
  field->m_nFieldNo = definition.m_nFieldNo;
  field->m_bPrimaryKey = definition.m_bPrimaryKey;
  // Copies 32 bytes into a 64-byte buffer; the zeroed second half ends the name even when all 32
  // bytes are used.
  std::memcpy(field->m_sFieldName, definition.m_sFieldName, sizeof definition.m_sFieldName);
  field->m_nValueType = definition.m_nValueType;
  field->m_nMySQLType = definition.m_nMySQLType;
  field->m_bExpression = definition.m_bExpression;
  if (field->m_nValueType == 0) {
    // Takes the full 32-bit length from the definition, as the entry's own m_nLength is one byte
    // and still 0 here.
    field->m_nValueType = ConvertMySQLType(definition.m_nMySQLType, definition.m_bBinary, definition.m_nLength);
  }
  // A length of 255 is kept and 256 becomes 0, where a bare cast would turn 300 into 44.
  field->m_nLength = definition.m_nLength <= 255 ? static_cast<uint8_t>(definition.m_nLength) : 0;
  field->m_nScale = definition.m_nScale;
}

}  // namespace trelun
