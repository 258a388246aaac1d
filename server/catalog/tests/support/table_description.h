#pragma once
// A table's descriptor as one text (its ids, columns, keys and CHECK
// constraints), so that what CREATE TABLE registered and what a later load
// made of the records compare whole.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/catalog_base/table_field_info.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun::testing {

// A fixed name field up to its NUL or its end.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(ReadTextField(field));
}
inline std::string OrNull(const char* text) { return text != nullptr ? text : "(null)"; }

inline std::string DescribeTable(const ObjectInfo& t) {
  std::string out = std::to_string(t.m_nObjectID) + " " + FieldText(t.m_sObjectName) + " kind " +
                    std::to_string(t.m_nObjectType) + " file " + std::to_string(t.m_nFileNo) + " db " +
                    std::to_string(t.m_nDatabaseNo) + " cols " + std::to_string(t.m_nFieldNum) + " auto " +
                    std::to_string(t.m_nAutoIncrementField) + " data " + std::to_string(t.m_nDataID) + " slots " +
                    std::to_string(t.m_nMaxTrans) + "\n";
  for (uint32_t c = 0; c < t.m_nFieldNum; ++c) {
    const TableFieldInfo& f = t.m_pTableSchema->m_pTableFieldInfo[c];
    const FieldInfo& fi = t.m_pFieldInfo[c];
    out += FieldText(f.m_sFieldName) + " t" + std::to_string(f.m_nMySQLType) + " v" +
           std::to_string(fi.m_nValueType) + " n" + std::to_string(f.m_bNullable) + " l" +
           std::to_string(f.m_nLength) + " s" + std::to_string(f.m_nScale) + " u" + std::to_string(f.m_bUnsigned) +
           " d" + std::to_string(f.m_bHasDefault) + " [" + OrNull(f.m_pDefaultText) + "/" +
           std::to_string(f.m_nDefaultExprLen) + "] [" + OrNull(f.m_pOnUpdateText) + "/" +
           std::to_string(f.m_nOnUpdateExprLen) + "] '" + FieldText(f.m_sComment) + "' e" +
           std::to_string(f.m_nEnumCount);
    for (int32_t m = 0; m < f.m_nEnumCount; ++m) out += std::string(" <") + f.m_pEnumNames[m] + ">";
    out += "\n";
  }
  for (const IndexInfo* k = t.m_pIndexList; k != nullptr; k = k->m_pNext) {
    out += "key " + FieldText(k->m_sIndexName) + " id " + std::to_string(k->m_nIndexID) + " type " +
           std::to_string(k->m_nIndexType) + " kind " + std::to_string(k->m_nIndexKind) + " file " +
           std::to_string(k->m_nFileNo) + " parts " + std::to_string(k->m_nKeyPartNum);
    for (int p = 0; p < std::min<int>(k->m_nKeyPartNum, kIndexKeyColumns + 1); ++p) {
      out += " (" + std::to_string(k->m_nKeyType[p]) + "," + std::to_string(k->m_nKeyLength[p]) + ")";
    }
    out += " data " + std::to_string(k->m_nDataID) + "\n";
  }
  for (const CheckConstraintInfo* c = t.m_pChecks; c != nullptr; c = c->m_pNext) {
    out += "check " + FieldText(c->m_sCheckName) + " id " + std::to_string(c->m_nCheckID) + " " +
           std::string(reinterpret_cast<const char*>(c->m_pCondition), static_cast<size_t>(c->m_nConditionLength)) +
           "\n";
  }
  return out;
}

}  // namespace trelun::testing
