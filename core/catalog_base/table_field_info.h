#pragma once
// The full definition of one table column (`TableSchema::m_pTableFieldInfo`),
// owned by the catalogue. The value layer reads its ENUM/SET member list and
// type codes; ENUM and SET cells point at it (bytes 16-23 of the cell). The
// expression and text buffers are owned by the record and built by the
// catalogue and schema code.
#include <cstddef>
#include <cstdint>

namespace trelun {

struct GeneratedColumnExpr;

// MySQL protocol column type codes that the value layer looks at.
inline constexpr uint8_t kMySqlTypeYear = 13;
inline constexpr uint8_t kMySqlTypeBit = 16;
inline constexpr uint8_t kMySqlTypeSet = 248;

struct TableFieldInfo {
  uint8_t m_nPosition;       // place in the displayed column order
  uint8_t m_nFieldNo;        // 1-based column number; 0 for a dropped column
  uint8_t m_nMySQLType;      // MySQL column type code
  uint8_t m_bNullable;
  uint8_t m_bPrimaryKey;
  uint8_t m_bHasDefault;
  uint8_t m_bZerofill;
  uint8_t m_bUnsigned;
  uint8_t m_nValueType;      // ValueType; 0 = derived from the MySQL type
  uint8_t m_nScale;          // scale or fractional-second digits
  uint8_t m_nCharset;
  uint8_t m_bBinary;         // BLOB instead of TEXT for the blob type codes
  uint8_t m_bAutoIncrement;
  uint8_t m_nCollation;
  uint8_t m_reserved;
  uint8_t m_bExpression;     // generated column
  uint32_t m_nLength;        // declared length
  char m_sFieldName[32];
  char m_sComment[64];
  unsigned char* m_pDefaultExpr;
  int32_t m_nDefaultExprLen;
  int32_t m_nDefaultExprRoot;
  char* m_pDefaultText;
  unsigned char* m_pOnUpdateExpr;
  int32_t m_nOnUpdateExprLen;
  int32_t m_nOnUpdateExprRoot;
  char* m_pOnUpdateText;
  // ENUM/SET member list: members + 1 entries, entry 0 being the empty text.
  int32_t m_nEnumCount;
  char** m_pEnumNames;
  GeneratedColumnExpr* m_pGenerated;
};

static_assert(offsetof(TableFieldInfo, m_nValueType) == 8);
static_assert(offsetof(TableFieldInfo, m_nLength) == 16);
static_assert(offsetof(TableFieldInfo, m_sFieldName) == 20);
static_assert(offsetof(TableFieldInfo, m_sComment) == 52);
static_assert(offsetof(TableFieldInfo, m_pDefaultExpr) == 120);
static_assert(offsetof(TableFieldInfo, m_nEnumCount) == 168);
static_assert(offsetof(TableFieldInfo, m_pEnumNames) == 176);
static_assert(sizeof(TableFieldInfo) == 192);

// Members of an ENUM or SET column (entry 0 of the list is not a member).
inline int32_t GetEnumMemberCount(const TableFieldInfo& column) {
  return column.m_nEnumCount > 1 ? column.m_nEnumCount - 1 : 0;
}

// Bytes of a SET column's stored bit mask: 1 for up to 8 members, 2 for up to
// 16, 4 for up to 32, 8 for up to 64; 0 for more than 64 members, which no
// mask can hold. Every reader and writer of stored SET values sizes the mask
// here, so that they agree.
inline int32_t GetSetMaskBytes(const TableFieldInfo& column) {
  const int32_t members = GetEnumMemberCount(column);
  if (members <= 8) return 1;
  if (members <= 16) return 2;
  if (members <= 32) return 4;
  if (members <= 64) return 8;
  return 0;
}

}  // namespace trelun
