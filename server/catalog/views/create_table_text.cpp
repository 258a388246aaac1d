#include "server/catalog/views/create_table_text.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/parse/keyword_ids.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/column_type_text.h"
#include "server/catalog/views/shown_object.h"
#include "server/catalog/views/view_rights.h"

namespace trelun {
namespace {

enum CreateSqlColumn : uint32_t { kObject, kCreateSql, kCreateSqlColumns = 7 };

constexpr uint8_t kPrimaryKey = 1;
constexpr uint8_t kUniqueKey = 2;

// A name field as an identifier in backquotes, a backquote in it doubled.
template <size_t N>
void AppendIdentifier(const char (&field)[N], ViewTextBuilder& text) {
  text.Append("`");
  const std::string_view name(field, strnlen(field, N));
  for (size_t at = 0; at < name.size();) {
    const size_t quote = name.find('`', at);
    text.Append(name.substr(at, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - at));
    if (quote == std::string_view::npos) break;
    text.Append("`");
    at = quote + 1;
  }
  text.Append("`");
}

void AppendColumn(const ObjectInfo& object, uint32_t k, ViewTextBuilder& text) {
  text.Append("  ");
  AppendIdentifier(object.m_pFieldInfo[k].m_sFieldName, text);
  const ColumnDefinitionText parts = DescribeColumnDefinition(object, k);
  text.Append(" ");
  text.Append(parts.type);
  if (!parts.default_value.empty()) {
    text.Append(" DEFAULT ");
    text.Append(parts.default_value);
  }
  text.Append(parts.tail);
}

// "PRIMARY KEY (`a`)", "UNIQUE KEY `k` (`a`,`b`)" or "KEY `k` (`a`)".
void AppendKey(const ObjectInfo& object, const IndexInfo& index, ViewTextBuilder& text) {
  text.Append("  ");
  if (index.m_nIndexKind == kPrimaryKey) {
    text.Append("PRIMARY KEY");
  } else {
    text.Append(index.m_nIndexKind == kUniqueKey ? "UNIQUE KEY " : "KEY ");
    AppendIdentifier(index.m_sIndexName, text);
  }
  text.Append(" (");
  const int columns = KeyColumnCount(index);
  for (int k = 0; k < columns; ++k) {
    if (k > 0) text.Append(",");
    const FieldInfo* field = ObjectField(object, index.m_nKeyFields[k]);
    if (field != nullptr) AppendIdentifier(field->m_sFieldName, text);
  }
  text.Append(")");
}

}  // namespace

ColumnDefinitionText DescribeColumnDefinition(const ObjectInfo& object, uint32_t k) {
  ColumnDefinitionText parts;
  const FieldInfo& field = object.m_pFieldInfo[k];
  const bool described = object.m_pTableSchema != nullptr && object.m_pTableSchema->m_pTableFieldInfo != nullptr;
  const TableFieldInfo* definition = described ? &object.m_pTableSchema->m_pTableFieldInfo[k] : nullptr;
  CTrelunBufferPool pool(4096);
  ViewTextBuilder type(&pool);
  if (!(definition != nullptr ? AppendColumnType(*definition, field, type) : AppendColumnType(field, type))) {
    type.Append("unknown");
  }
  if (field.m_bNullable == 0) type.Append(" NOT NULL");
  parts.type.assign(type.view());
  const bool automatic =
      definition != nullptr && (definition->m_bAutoIncrement != 0 || object.m_nAutoIncrementField == field.m_nFieldNo);
  if (definition != nullptr && definition->m_bHasDefault != 0 && definition->m_pDefaultText != nullptr) {
    parts.default_value = definition->m_pDefaultText;
  } else if (field.m_bNullable != 0 && !automatic) {
    parts.default_value = "NULL";
  }
  if (automatic) parts.tail = " AUTO_INCREMENT";
  if (definition != nullptr && definition->m_pOnUpdateText != nullptr) {
    parts.tail += " ON UPDATE ";
    parts.tail += definition->m_pOnUpdateText;
  }
  return parts;
}

void AppendCreateTableText(const ObjectInfo& object, ViewTextBuilder& text) {
  text.Append("CREATE TABLE ");
  AppendIdentifier(object.m_sObjectName, text);
  text.Append(" (");
  const char* separator = "\n";
  if (object.m_pFieldInfo != nullptr) {
    for (uint32_t k = 0; k < object.m_nFieldNum && k < object.m_nFieldArraySize; ++k) {
      const FieldInfo& field = object.m_pFieldInfo[k];
      if (field.m_nFieldNo == 0) continue;
      text.Append(separator);
      AppendColumn(object, k, text);
      separator = ",\n";
    }
  }
  // The primary key first, as it was declared; then the others in their order.
  for (const bool primary : {true, false}) {
    for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) {
      if ((index->m_nIndexKind == kPrimaryKey) != primary) continue;
      text.Append(separator);
      AppendKey(object, *index, text);
    }
  }
  text.Append("\n) DEFAULT CHARSET=utf8");
}

namespace {

// SHOW CREATE DATABASE: the database as the session's account may see it;
// one it may not see is as unknown as one that does not exist.
[[nodiscard]] int32_t FillCreateDatabaseRow(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (context.dictionary == nullptr) return kNullArgument;
  const ViewRights rights(context.session, context.accounts);
  if (!rights.known()) return kAccessDenied;
  EpochGuard epoch;
  const DatabaseInfo* database = context.dictionary->FindDatabase(context.show_object);
  if (database == nullptr || !rights.SeesDatabase(database->m_nDatabaseNo)) {
    return RefuseView(context, kUnknownDatabaseOnShow, "%s", context.show_object);
  }
  ViewTextBuilder name(context.pool);
  name.Append(std::string_view(database->m_sDatabaseName,
                               strnlen(database->m_sDatabaseName, sizeof database->m_sDatabaseName)));
  ViewTextBuilder text(context.pool);
  text.Append("CREATE DATABASE ");
  AppendIdentifier(database->m_sDatabaseName, text);
  const char* charset = CharsetName(database->m_nCharset);
  text.Append(" /*!40100 DEFAULT CHARACTER SET ");
  text.Append(charset != nullptr ? charset : "utf8");
  text.Append(" */");
  if (!name.ok() || !text.ok()) return kOutOfMemory;
  SetViewText(row.cells[kObject], name.view());
  SetViewText(row.cells[kCreateSql], text.view());
  return OfferViewRow(scan, row);
}

}  // namespace

int32_t FillCreateSqlView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kCreateSqlColumns) return kInvalidDataType;
  if (!context.show_argument || context.show_object == nullptr) return kOk;
  if (context.show_kind == keyword::kDatabase || context.show_kind == keyword::kSchema) {
    return FillCreateDatabaseRow(context, row, scan);
  }
  if (context.show_kind != keyword::kTable) return kOk;
  EpochGuard epoch;
  const ObjectInfo* object = nullptr;
  if (int32_t code = FindShownObject(context, object); code != kOk || object == nullptr) return code;
  if (object->m_pView != nullptr) return kOk;
  ViewTextBuilder name(context.pool);
  name.Append(std::string_view(object->m_sObjectName, strnlen(object->m_sObjectName, sizeof object->m_sObjectName)));
  ViewTextBuilder text(context.pool);
  AppendCreateTableText(*object, text);
  if (!name.ok() || !text.ok()) return kOutOfMemory;
  SetViewText(row.cells[kObject], name.view());
  SetViewText(row.cells[kCreateSql], text.view());
  return OfferViewRow(scan, row);
}

}  // namespace trelun
