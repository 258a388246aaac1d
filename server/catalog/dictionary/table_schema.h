#pragma once
// The schema of a table (`ObjectInfo::m_pTableSchema`) and the stored
// expression of a generated column. Both own what their pointers hold.
#include <cstdint>

#include "core/catalog_base/table_field_info.h"

namespace trelun {

struct GeneratedColumnExpr {
  uint8_t m_nStorage;         // 0 VIRTUAL
  int32_t m_nExprLen;         // bytes of parsed expression data
  int32_t m_nExprRoot;        // root node in that data
  int32_t m_nTextLen;
  unsigned char* m_pExpr;     // owned
  char* m_pText;              // owned
};

struct TableSchema {
  uint8_t m_nOption0;
  uint8_t m_nOption1;
  uint8_t m_nOption2;
  uint8_t m_nOption3;
  uint8_t m_nOption4;
  uint8_t m_nCharset;         // the table's default character set
  uint8_t m_nRowFormat;
  uint64_t m_nOptionValue1;
  uint64_t m_nOptionValue2;
  int32_t m_nChecksum;
  double m_dCreateTime;
  double m_dUpdateTime;
  double m_dCheckTime;
  uint64_t m_nOptionValue3;
  uint64_t m_nOptionValue4;
  char m_sOptionText[64];
  TableFieldInfo* m_pTableFieldInfo;  // m_nFieldArraySize entries of the owning object
};

// Every field 0 except the nullable flag, which is 1: a column accepts NULL
// until its definition says otherwise.
void InitFieldDefinition(TableFieldInfo* definition);
// Frees the definition's texts, expressions and member list (not the
// definition itself) and clears their pointers.
void DestroyFieldDefinition(TableFieldInfo* definition);
// The same for a definition that readers may still be using: the pointers
// are cleared first and the old buffers are freed once no reader that
// entered an EpochGuard before the call can still hold them.
void ReleaseFieldAuxData(TableFieldInfo* definition);
// Frees an expression record and its two buffers (null is allowed).
void FreeFieldExtension(GeneratedColumnExpr* expression);

// An empty schema: counts, flags and pointers 0, no column definitions.
void InitTableSchema(TableSchema* schema);
// Destroys the `count` definitions, frees the array and then the schema.
void DestroyTableSchema(TableSchema* schema, uint32_t count);

}  // namespace trelun
