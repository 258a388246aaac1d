#include "server/catalog/views/create_table_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/memory/arena_pool.h"
#include "core/parse/keyword_ids.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/collation_ids.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "formats/memory_file_image.h"
#include "server/catalog/dictionary/auto_increment.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/temporary_tables.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/column_charset_of.h"
#include "server/catalog/views/column_type_text.h"
#include "server/catalog/views/index_column_text.h"
#include "server/catalog/views/privilege_views.h"
#include "server/catalog/views/shown_index_order.h"
#include "server/catalog/views/shown_object.h"
#include "server/catalog/views/stored_view_texts.h"
#include "server/catalog/views/view_rights.h"
#include "server/system/data_file_registry.h"
#include "server/system/data_file_registry_paths.h"
#include "server/system/system_manage.h"

namespace trelun {
namespace {

enum CreateSqlColumn : uint32_t { kObject, kCreateSql, kCreateSqlColumns = 7 };

// The kind SHOW CREATE VIEW, and SHOW CREATE TABLE of a view, name.
constexpr int32_t kShowViewKind = 209;

// A name as an identifier in backquotes, a backquote in it doubled.
void AppendIdentifier(std::string_view name, ViewTextBuilder& text) {
  text.Append("`");
  for (size_t at = 0; at < name.size();) {
    const size_t quote = name.find('`', at);
    text.Append(name.substr(at, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - at));
    if (quote == std::string_view::npos) break;
    text.Append("`");
    at = quote + 1;
  }
  text.Append("`");
}

template <size_t N>
void AppendIdentifier(const char (&field)[N], ViewTextBuilder& text) {
  AppendIdentifier(ReadTextField(field, N), text);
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
  text.Append(parts.attributes);
}

// "PRIMARY KEY (`a`)", "UNIQUE KEY `k` (`a`,`b`(10))", "KEY `k` (`a`)" …
void AppendKey(const ObjectInfo& object, const IndexInfo& index, ViewTextBuilder& text) {
  text.Append("  ");
  text.Append(KeyHeadText(index));
  text.Append(" (");
  const int columns = KeyColumnCount(index);
  for (int k = 0; k < columns; ++k) {
    if (k > 0) text.Append(",");
    if (index.m_nKeyFields[k] == kKeyOnJsonColumn) {
      AppendIndexPathText(index.m_pKeyPath, index.m_nIndexType, text, PathKeyTypeText::kDeclared);
      continue;
    }
    const FieldInfo* field = ObjectField(object, index.m_nKeyFields[k]);
    if (field != nullptr) AppendIdentifier(field->m_sFieldName, text);
    text.Append(KeyPartLengthText(object, index, k));
  }
  text.Append(")");
}

// The key types a FULLTEXT (or SUFFIX) and a FULLTEXT2 (or SUFFIX2) key
// get (the text variants of index_key_type.h), and the last of the hash
// keys' (USING HASH).
constexpr uint8_t kFullTextKeyType = 25;
constexpr uint8_t kFullText2KeyType = 18;
constexpr uint8_t kLastHashKeyType = 9;
// The longest key part a whole column gives.
constexpr uint32_t kLongestKeyPart = 32768;

template <size_t N>
std::string FieldString(const char (&field)[N]) {
  return std::string(ReadTextField(field, N));
}

const TableFieldInfo* Definition(const ObjectInfo& object, uint32_t k) {
  const bool described = object.m_pTableSchema != nullptr && object.m_pTableSchema->m_pTableFieldInfo != nullptr;
  return described && k < object.m_nFieldArraySize ? &object.m_pTableSchema->m_pTableFieldInfo[k] : nullptr;
}

constexpr uint8_t kBinaryCharsetCode = 63;


// A column of text in a character set: CHAR, VARCHAR, the TEXT types,
// ENUM and SET, not their byte-string kin.
bool HasCharacterSet(const TableFieldInfo& definition) {
  if (definition.m_bBinary != 0 || definition.m_nCharset == kBinaryCharsetCode) return false;
  switch (definition.m_nMySQLType) {
    case 15: case 247: case 248: case 249: case 250: case 251: case 252: case 253: case 254: return true;
    default: return false;
  }
}

// A text column's collation, 0 for its set's own (or one of another set,
// which is not the column's).
uint8_t ColumnCollation(uint8_t charset, const TableFieldInfo& definition) {
  const uint8_t collation = definition.m_nCollation;
  return collation != charset && CharsetOfCollationId(collation) == charset && CollationName(collation) != nullptr
             ? collation
             : uint8_t{0};
}

// What follows the type, as MySQL writes it: " CHARACTER SET x" when the
// column's collation is not the table's, " COLLATE y" when it is not its
// set's own.
std::string CharsetText(const ObjectInfo& object, const TableFieldInfo& definition) {
  std::string text;
  if (!HasCharacterSet(definition)) return text;
  const uint8_t charset = ColumnCharset(object, definition);
  const uint8_t own = ColumnCollation(charset, definition);
  const uint8_t collation = own != 0 ? own : charset;
  if (collation != TableCollation(object)) {
    text += " CHARACTER SET ";
    text += CharsetName(charset);
  }
  if (own != 0) {
    text += " COLLATE ";
    text += CollationName(own);
  }
  return text;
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
  parts.type_name.assign(type.view());
  if (definition != nullptr) type.Append(CharsetText(object, *definition));
  if (field.m_bNullable == 0) parts.nullness = " NOT NULL";
  if (field.m_bNullable != 0 && definition != nullptr && IsTimestampColumn(*definition)) parts.nullness = " NULL";
  parts.type.assign(type.view());
  parts.type += parts.nullness;
  if (definition != nullptr && HasCharacterSet(*definition)) {
    parts.charset = ColumnCharset(object, *definition);
    parts.collation = ColumnCollation(parts.charset, *definition);
  }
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
  const std::string comment = definition != nullptr ? FieldString(definition->m_sComment) : std::string();
  if (!comment.empty()) parts.attributes = " COMMENT " + QuotedText(comment);
  return parts;
}

std::string KeyKindText(const IndexInfo& index) {
  if (index.m_nIndexKind == kPrimaryIndexKind) return "PRIMARY KEY";
  return index.m_nIndexKind == kUniqueIndexKind                ? "UNIQUE KEY"
         : index.m_nIndexType == kFullTextKeyType        ? "FULLTEXT KEY"
         : index.m_nIndexType == kFullText2KeyType       ? "FULLTEXT2 KEY"
                                                         : "KEY";
}

std::string KeyMethodText(const IndexInfo& index) {
  const bool hash = index.m_nIndexKind != kPrimaryIndexKind && index.m_nIndexType >= 1 &&
                    index.m_nIndexType <= kLastHashKeyType;
  return hash ? " USING HASH" : "";
}

std::string KeyHeadText(const IndexInfo& index) {
  if (index.m_nIndexKind == kPrimaryIndexKind) return KeyKindText(index);
  std::string name;
  for (const char c : FieldString(index.m_sIndexName)) {
    name += c;
    if (c == '`') name += '`';
  }
  return KeyKindText(index) + " `" + name + "`" + KeyMethodText(index);
}

uint16_t KeyPartPrefix(const ObjectInfo& object, const IndexInfo& index, int part) {
  const uint8_t column = index.m_nKeyFields[part];
  if (column == 0 || column == kKeyOnJsonColumn) return 0;
  const TableFieldInfo* definition = Definition(object, column - 1u);
  if (definition == nullptr) return 0;
  // A whole column's part is as long as the column, up to the longest.
  const uint32_t whole = definition->m_nLength < kLongestKeyPart ? definition->m_nLength : kLongestKeyPart;
  const uint16_t length = index.m_nKeyLength[part];
  return length != whole ? length : 0;
}

std::string KeyPartLengthText(const ObjectInfo& object, const IndexInfo& index, int part) {
  const uint16_t prefix = KeyPartPrefix(object, index, part);
  return prefix != 0 ? "(" + std::to_string(prefix) + ")" : std::string();
}

TableOptionTexts DescribeTableOptions(const ObjectInfo& object) {
  TableOptionTexts texts;
  // The counter's next value, as a dump or a copy needs it to go on where it was.
  if (const uint64_t next = PendingAutoIncrement(object); next > 1) {
    texts.auto_increment = " AUTO_INCREMENT=" + std::to_string(next);
  }
  texts.charset = DefaultCharsetText(TableCharset(object), TableCollation(object));
  const std::string comment =
      object.m_pTableSchema != nullptr ? FieldString(object.m_pTableSchema->m_sOptionText) : std::string();
  if (!comment.empty()) texts.comment = " COMMENT=" + QuotedText(comment);
  return texts;
}

std::string DefaultCharsetText(uint8_t charset, uint8_t collation) {
  std::string text = std::string(" DEFAULT CHARSET=") + CharsetName(charset);
  // A collation of another set (one a table made before the two were
  // checked against each other may keep) is not the table's.
  if (collation != 0 && collation != charset && CharsetOfCollationId(collation) == charset &&
      CollationName(collation) != nullptr) {
    text += " COLLATE=";
    text += CollationName(collation);
  }
  return text;
}

std::string TableOptionsText(const ObjectInfo& object) {
  const TableOptionTexts texts = DescribeTableOptions(object);
  // The engine first, as MySQL writes it: tools that read the text (dumps,
  // schema comparisons) expect it; a memory table's DATAFILE follows all.
  return " ENGINE=InnoDB" + texts.auto_increment + texts.charset + texts.comment;
}

std::string QuotedText(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') quoted += c;
    quoted += c;
  }
  return quoted + "'";
}

std::string DataFileOptionText(const ObjectInfo& object, DataFileRegistry* files) {
  if (files == nullptr || object.m_nFileType != kMemoryDataFileType) return {};
  std::string mapping;
  {
    LockPairScope hold(files->lock());
    const QuoltFileEntry* entry = files->entry(object.m_nFileNo);
    if (entry == nullptr) return {};
    mapping = entry->mapping_name;
  }
  std::string_view name = mapping;
  if (name.substr(0, kGlobalPrefix.size()) == kGlobalPrefix) name.remove_prefix(kGlobalPrefix.size());
  return " DATAFILE=" + QuotedText(name);
}

void AppendCreateTableText(const ObjectInfo& object, ViewTextBuilder& text, DataFileRegistry* files,
                           const char* session_name) {
  const bool temporary = session_name != nullptr && IsTemporaryTable(object);
  text.Append(temporary ? "CREATE TEMPORARY TABLE " : "CREATE TABLE ");
  if (temporary) {
    AppendIdentifier(std::string_view(session_name), text);
  } else {
    AppendIdentifier(object.m_sObjectName, text);
  }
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
  for (const IndexInfo* index : ShownIndexOrder(object)) {
    text.Append(separator);
    AppendKey(object, *index, text);
  }
  // The CHECK constraints by name, as MySQL lists them.
  std::vector<const CheckConstraintInfo*> checks;
  for (const CheckConstraintInfo* check = object.m_pChecks; check != nullptr; check = check->m_pNext) {
    checks.push_back(check);
  }
  std::sort(checks.begin(), checks.end(), [](const CheckConstraintInfo* a, const CheckConstraintInfo* b) {
    return strncmp(a->m_sCheckName, b->m_sCheckName, sizeof a->m_sCheckName) < 0;
  });
  for (const CheckConstraintInfo* check : checks) {
    text.Append(separator);
    text.Append("  CONSTRAINT ");
    AppendIdentifier(check->m_sCheckName, text);
    text.Append(" CHECK (");
    const auto* condition = reinterpret_cast<const char*>(check->m_pCondition);
    const size_t length = check->m_nConditionLength > 0 ? static_cast<size_t>(check->m_nConditionLength) : 0;
    text.Append(std::string_view(condition, condition != nullptr ? strnlen(condition, length) : 0));
    text.Append(")");
  }
  text.Append("\n)");
  text.Append(TableOptionsText(object));
  text.Append(DataFileOptionText(object, files));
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
  name.Append(ReadTextField(database->m_sDatabaseName));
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
  // CURRENT_USER names no account: the session's own is shown.
  if (context.show_argument && context.show_kind == keyword::kUser) return FillCreateUserRow(context, row, scan);
  if (!context.show_argument || context.show_object == nullptr) return kOk;
  if (context.show_kind == keyword::kDatabase || context.show_kind == keyword::kSchema) {
    return FillCreateDatabaseRow(context, row, scan);
  }
  if (context.show_kind == kShowViewKind) return FillCreateViewRow(context, row, scan);
  if (context.show_kind != keyword::kTable) return kOk;
  EpochGuard epoch;
  const ObjectInfo* object = nullptr;
  if (int32_t code = FindShownObject(context, object); code != kOk || object == nullptr) return code;
  if (object->m_pView != nullptr) return kOk;
  ViewTextBuilder name(context.pool);
  // A temporary table shows under the name its session gave it.
  name.Append(IsTemporaryTable(*object) ? std::string_view(context.show_object) : ReadTextField(object->m_sObjectName));
  ViewTextBuilder text(context.pool);
  DataFileRegistry* files = context.data_files;
  if (files == nullptr && context.manage != nullptr) files = &context.manage->data_files();
  AppendCreateTableText(*object, text, files, context.show_object);
  if (!name.ok() || !text.ok()) return kOutOfMemory;
  SetViewText(row.cells[kObject], name.view());
  SetViewText(row.cells[kCreateSql], text.view());
  return OfferViewRow(scan, row);
}

}  // namespace trelun
