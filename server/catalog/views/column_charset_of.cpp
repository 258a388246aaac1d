#include "server/catalog/views/column_charset_of.h"

#include "core/catalog_base/table_field_info.h"
#include "core/text/collation_ids.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/views/charset_names.h"

namespace trelun {

// By the number of the set's default collation.
uint8_t TableCharset(const ObjectInfo& object) {
  const uint8_t charset = object.m_pTableSchema != nullptr ? object.m_pTableSchema->m_nCharset : 0;
  return charset != 0 && CharsetName(charset) != nullptr ? charset : kDefaultCollationId;
}

uint8_t TableCollation(const ObjectInfo& object) {
  const uint8_t charset = TableCharset(object);
  const uint8_t collation = object.m_pTableSchema != nullptr ? object.m_pTableSchema->m_nOption4 : 0;
  return collation != 0 && CharsetOfCollationId(collation) == charset && CollationName(collation) != nullptr
             ? collation
             : charset;
}

uint8_t ColumnCharset(const ObjectInfo& object, const TableFieldInfo& definition) {
  return definition.m_nCharset != 0 && CharsetName(definition.m_nCharset) != nullptr ? definition.m_nCharset
                                                                                     : TableCharset(object);
}

uint8_t ColumnCollationOf(const ObjectInfo& object, const TableFieldInfo& definition) {
  const uint8_t charset = ColumnCharset(object, definition);
  const uint8_t own = definition.m_nCollation;
  if (own != 0 && CharsetOfCollationId(own) == charset && CollationName(own) != nullptr) return own;
  // A column of the table's set takes the table's collation.
  const uint8_t table = TableCollation(object);
  return CharsetOfCollationId(table) == charset ? table : charset;
}

}  // namespace trelun
