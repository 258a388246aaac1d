#pragma once
// One column entry of a catalogue object (`ObjectInfo::m_pFieldInfo`). The
// catalogue owns the arrays; the core library reads them where a stored value
// has to be decoded by its column's type. Plain data: the array stride is the
// record's size, so every layer indexes the same array the same way.
#include <cstddef>
#include <cstdint>

namespace trelun {

inline constexpr int kFieldNameSize = 64;

struct FieldInfo {
  uint8_t m_nFieldNo;      // 1-based column number (place in the stored row); 0 = empty entry
  uint8_t m_nValueType;    // ValueType of the column
  uint8_t m_nLength;       // declared length when at most 255, else 0
  uint8_t m_bNullable;     // non-zero when the column accepts NULL
  uint8_t m_bPrimaryKey;   // column of the primary key
  uint8_t m_nPosition;     // place in the displayed column order
  uint8_t m_nFlag6;        // column flag byte 6 of an object record (0 for table columns)
  uint8_t m_nScale;        // number of decimals
  uint8_t m_bExpression;   // generated column
  uint8_t m_nMySQLType;    // MySQL column type code of the definition
  uint8_t m_reserved[2];
  char m_sFieldName[kFieldNameSize];  // NUL padded; a full field has no NUL
};

static_assert(sizeof(FieldInfo) == 76);
static_assert(offsetof(FieldInfo, m_nValueType) == 1);
static_assert(offsetof(FieldInfo, m_nPosition) == 5);
static_assert(offsetof(FieldInfo, m_nMySQLType) == 9);
static_assert(offsetof(FieldInfo, m_sFieldName) == 12);

}  // namespace trelun
