// V$FIELDS (SHOW COLUMNS, DESCRIBE) and V$COLUMNS (information_schema
// COLUMNS): one row per column, from the object's column entries and,
// where it has one, its stored schema. Every cell a row does not fill is
// NULL, whatever the row before held: the frame clears the row after each
// offer.
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/quoted_text.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/column_charset_of.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/views/charset_names.h"
#include "server/catalog/views/column_key.h"
#include "server/catalog/views/column_type_text.h"
#include "server/catalog/views/listing_views.h"
#include "server/catalog/views/object_map_walk.h"
#include "server/catalog/views/schema_walk.h"
#include "server/catalog/views/shown_object.h"
#include "server/catalog/views/view_rights.h"

namespace trelun {
namespace {

// Cell positions of a V$FIELDS row, counted from 0. The last enumerator is the cell count, 10,
// which the fill functions check before writing, so a new column goes before it.
enum FieldsColumn : uint32_t {
  kField,
  kType,
  kNull,
  kKey,
  kDefault,
  kExtra,
  kCollation,
  kPrivileges,
  kComment,
  kFieldNo,
  kFieldsColumns,
};

// Cell positions of a V$COLUMNS row; the closing enumerator is again the count, here 22.
enum ColumnsColumn : uint32_t {
  kCatalog,
  kSchema,
  kTableName,
  kColumnName,
  kOrdinalPosition,
  kColumnDefault,
  kIsNullable,
  kDataType,
  kCharacterMaximumLength,
  kCharacterOctetLength,
  kNumericPrecision,
  kNumericScale,
  kDatetimePrecision,
  kCharacterSetName,
  kCollationName,
  kColumnType,
  kColumnKey,
  kColumnExtra,
  kColumnPrivileges,
  kColumnComment,
  kGenerationExpression,
  kSrsId,
  kColumnsColumns,
};
// 1-based, for the narrowing.
constexpr int32_t kSchemaColumn = kSchema + 1;
// The cell positions start at 0 while FindEqualValue numbers columns from 1: TABLE_NAME is cell 2
// and is asked for as column 3.
constexpr int32_t kTableNameColumn = kTableName + 1;

// Stands in only in V$FIELDS, for a text column without a stored definition; FillColumnRow writes
// fixed names in that case.
constexpr uint8_t kDefaultCollation = 33;
constexpr std::string_view kUserPrivileges = "select,insert,update,references";

// A column's comment; empty without a stored definition.
struct CommentText {
  // The stored comment may fill its whole array without a terminator. The extra byte, zeroed with
  // the rest, ends the copy in any case, and the strnlen bound keeps that byte untouched.
  char text[sizeof TableFieldInfo::m_sComment + 1] = {};
  explicit CommentText(const TableFieldInfo* definition) {
    if (definition != nullptr) std::memcpy(text, definition->m_sComment, strnlen(definition->m_sComment, sizeof text - 1));
  }
  // Points into this object, so the callers keep the CommentText in a local until the row has been
  // offered.
  std::string_view view() const { return text; }
};

bool IsTextValueType(uint8_t type) {
  return type == static_cast<uint8_t>(ValueType::Char) || type == static_cast<uint8_t>(ValueType::Varchar) ||
         type == static_cast<uint8_t>(ValueType::Clob);
}

// The stored definition of column entry k, or null for an object without
// a schema.
const TableFieldInfo* DefinitionOf(const ObjectInfo& object, uint32_t k) {
  // The schema's definitions run parallel to the object's column entries, so one index serves
  // both. The caller keeps k in range; it is not checked here.
  if (object.m_pTableSchema == nullptr || object.m_pTableSchema->m_pTableFieldInfo == nullptr) return nullptr;
  return &object.m_pTableSchema->m_pTableFieldInfo[k];
}

// Calls `visit(field, definition or null)` for each live column entry in
// column-number order; stops at the first code that is not kOk.
template <typename Visit>
int32_t WalkColumns(const ObjectInfo& object, Visit&& visit) {
  int32_t code = kOk;
  if (object.m_pFieldInfo == nullptr) return code;
  // Both limits apply, so the smaller of the column number count and the array size ends the walk.
  for (uint32_t k = 0; k < object.m_nFieldNum && k < object.m_nFieldArraySize && code == kOk; ++k) {
    const FieldInfo& field = object.m_pFieldInfo[k];
    // Number 0 marks an entry that is not live. It is passed over but k still advances, which
    // keeps each later entry paired with its own definition.
    if (field.m_nFieldNo == 0) continue;
    code = visit(field, DefinitionOf(object, k));
  }
  return code;
}

// A stored default as MySQL shows it: a quoted literal by its value (the
// quotes taken off, a doubled quote or an escaped character as one), any
// other text (a number, CURRENT_TIMESTAMP) as written.
int32_t SetDefaultCell(const TableFieldInfo& definition, ViewTextBuilder& text, ValueCell& cell) {
  // The text must not be null here; both callers test the pointer first.
  const std::string_view stored(definition.m_pDefaultText);
  const char quote = stored.empty() ? '\0' : stored.front();
  // The length test matters for a text that is a lone quote: its first and last character are the
  // same one, and without the test it would pass for a literal.
  if (stored.size() < 2 || (quote != '\'' && quote != '"') || stored.back() != quote) {
    text.Append(stored);
  } else {
    // The literal is resolved with its quotes still on, and the result never needs more room than
    // the stored text.
    std::string resolved(stored.size(), '\0');
    const size_t length = ResolveEscapes(stored.data(), stored.size(), resolved.data(), QuoteRules{});
    // The resolved length still counts both outer quotes. A stored 'it''s' has 7 characters and
    // resolves to 6, so 4 are taken from position 1: it's.
    text.Append(std::string_view(resolved).substr(1, length - 2));
  }
  if (!text.ok()) return kOutOfMemory;
  SetViewText(cell, text.view());
  return kOk;
}

// "auto_increment", "on update <expression>" or "".
int32_t SetExtraCell(const ObjectInfo& object, const FieldInfo& field, const TableFieldInfo* definition,
                     ViewTextBuilder& text, ValueCell& cell) {
  // Without a definition the cell gets an empty text, not NULL, and the object's auto-increment
  // field is not consulted.
  if (definition == nullptr) {
    SetViewText(cell, "");
    return kOk;
  }
  // Either mark is enough, the definition's flag or the object's field number. This test comes
  // first, so such a column never shows an ON UPDATE text.
  if (definition->m_bAutoIncrement != 0 || object.m_nAutoIncrementField == field.m_nFieldNo) {
    SetViewText(cell, "auto_increment");
    return kOk;
  }
  if (definition->m_pOnUpdateText == nullptr) {
    SetViewText(cell, "");
    return kOk;
  }
  text.Append("on update ");
  text.Append(definition->m_pOnUpdateText);
  if (!text.ok()) return kOutOfMemory;
  SetViewText(cell, text.view());
  return kOk;
}

int32_t SetColumnTypeCell(const FieldInfo& field, const TableFieldInfo* definition, ViewTextBuilder& text,
                          ValueCell& cell) {
  // When no type name can be given, the cell is left as NULL and kOk is returned, so the row is
  // still listed with its other cells.
  const bool named = definition != nullptr ? AppendColumnType(*definition, field, text) : AppendColumnType(field, text);
  if (!named) return kOk;
  if (!text.ok()) return kOutOfMemory;
  SetViewText(cell, text.view());
  return kOk;
}

int32_t FillFieldRow(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan, const ObjectInfo& object,
                     const FieldInfo& field, const TableFieldInfo* definition) {
  const TerminatedField name(field.m_sFieldName);
  // Each built text has its own builder. The helpers append and then take the builder's whole
  // view, so a shared one would put the type in front of the default and the extra text.
  ViewTextBuilder type(context.pool);
  ViewTextBuilder fallback(context.pool);
  ViewTextBuilder extra(context.pool);
  SetViewText(row.cells[kField], name.view());
  if (int32_t code = SetColumnTypeCell(field, definition, type, row.cells[kType]); code != kOk) return code;
  const char* key = ColumnKeyText(object, field.m_nFieldNo);
  // A primary key column shows NO even when its nullable flag is set, which is why the key text is
  // worked out before this cell.
  SetViewText(row.cells[kNull], field.m_bNullable == 0 || std::strcmp(key, "PRI") == 0 ? "NO" : "YES");
  SetViewText(row.cells[kKey], key);
  // A default flagged without a text leaves the cell NULL here, whereas FillColumnRow writes the
  // word NULL for it.
  if (definition != nullptr && definition->m_bHasDefault != 0 && definition->m_pDefaultText != nullptr) {
    if (int32_t code = SetDefaultCell(*definition, fallback, row.cells[kDefault]); code != kOk) return code;
  }
  if (int32_t code = SetExtraCell(object, field, definition, extra, row.cells[kExtra]); code != kOk) return code;
  if (IsTextValueType(field.m_nValueType)) {
    GetCollationName(definition != nullptr ? ColumnCollationOf(object, *definition) : kDefaultCollation,
                     row.cells[kCollation]);
  }
  SetViewText(row.cells[kPrivileges], kUserPrivileges);
  const CommentText comment(definition);
  SetViewText(row.cells[kComment], comment.view());
  // The number shown is the column's position; the key and auto-increment lookups go by m_nFieldNo
  // instead, and the two must not be swapped.
  SetValueInt(row.cells[kFieldNo], field.m_nPosition);
  return OfferViewRow(scan, row);
}

// The TABLE_SCHEMA and TABLE_NAME a V$COLUMNS scan is narrowed to, as
// written; empty when the condition names none.
struct ColumnsNarrowing {
  // The flags are kept apart from the texts because an empty text has two meanings: with its flag
  // off there is no condition, with its flag on the condition names something that cannot exist.
  SchemaText schema;
  SchemaText table;
  bool by_schema = false;
  bool by_table = false;
};

int32_t FindNarrowing(SystemViewScan& scan, int32_t column, SchemaText& text, bool& narrowed) {
  ValueCell value{};
  bool found = false;
  const int32_t code = scan.FindEqualValue(column, value, found);
  // Only a text value narrows the scan. For a value of another type the flag stays off and the
  // walk is not restricted by this column.
  if (code == kOk && found && value.type == ValueType::Varchar && value.Text() != nullptr) {
    // The last byte the length counts is left out: a length of 5 reads at most 4 characters. A
    // length of 0 reads none, where 0 - 1 would turn into a huge bound.
    const std::string_view typed(value.Text(), value.length > 0 ? strnlen(value.Text(), value.length - 1) : 0);
    narrowed = true;
    // A text longer than any name names nothing: kept empty, it finds nothing.
    if (typed.size() <= kDatabaseNameSize) text.Set(typed);
  }
  // Reached on every path, also after a failed lookup, since nothing above returns early. The
  // typed text points into this value, so it has to be used before the value is cleared.
  value.Clear();
  return code;
}

void SetFigure(const ColumnFigure& figure, ValueCell& cell) {
  // A figure that does not apply to the type leaves its cell NULL rather than 0.
  if (figure.set) SetValueBigint(cell, figure.value);
}

// The schema and table names come from the caller instead of the object, because an alias is
// listed under a name and database that are not the object's own.
int32_t FillColumnRow(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan, const ObjectInfo& object,
                      const SchemaText& schema, std::string_view table, const FieldInfo& field,
                      const TableFieldInfo* definition) {
  const TerminatedField name(field.m_sFieldName);
  ViewTextBuilder type(context.pool);
  ViewTextBuilder fallback(context.pool);
  ViewTextBuilder extra(context.pool);
  SetViewText(row.cells[kCatalog], "def");
  SetViewText(row.cells[kSchema], schema.view());
  SetViewText(row.cells[kTableName], table);
  SetViewText(row.cells[kColumnName], name.view());
  SetValueInt(row.cells[kOrdinalPosition], field.m_nPosition);
  if (definition != nullptr && definition->m_bHasDefault != 0) {
    if (definition->m_pDefaultText == nullptr) {
      // This is the text NULL, for a column whose default is flagged but has no text. A column
      // without a default leaves the cell without a value, so the two cases can be told apart.
      SetViewText(row.cells[kColumnDefault], "NULL");
    } else if (int32_t code = SetDefaultCell(*definition, fallback, row.cells[kColumnDefault]); code != kOk) {
      return code;
    }
  }
  SetViewText(row.cells[kIsNullable], field.m_bNullable != 0 ? "YES" : "NO");
  const char* data_type = definition != nullptr ? ColumnDataType(*definition) : ColumnDataType(field);
  if (data_type != nullptr) SetViewText(row.cells[kDataType], data_type);
  const ColumnFigures figures = definition != nullptr ? GetColumnFigures(*definition, field) : GetColumnFigures(field);
  SetFigure(figures.character_length, row.cells[kCharacterMaximumLength]);
  SetFigure(figures.character_length, row.cells[kCharacterOctetLength]);
  SetFigure(figures.numeric_precision, row.cells[kNumericPrecision]);
  SetFigure(figures.numeric_scale, row.cells[kNumericScale]);
  SetFigure(figures.datetime_precision, row.cells[kDatetimePrecision]);
  if (definition == nullptr) {
    SetViewText(row.cells[kCharacterSetName], "utf8");
    SetViewText(row.cells[kCollationName], "utf8_general_ci");
  } else if (IsCharacterColumn(*definition)) {
    // With a definition, only character columns get the two names; for other types both cells stay
    // NULL.
    const uint8_t collation = ColumnCollationOf(object, *definition);
    GetCharsetName(ColumnCharset(object, *definition), row.cells[kCharacterSetName]);
    GetCollationName(collation, row.cells[kCollationName]);
  }
  if (int32_t code = SetColumnTypeCell(field, definition, type, row.cells[kColumnType]); code != kOk) return code;
  SetViewText(row.cells[kColumnKey], ColumnKeyText(object, field.m_nFieldNo));
  if (int32_t code = SetExtraCell(object, field, definition, extra, row.cells[kColumnExtra]); code != kOk) {
    return code;
  }
  // Objects numbered below kFirstUserObjectId are the built-in ones, and their columns are shown
  // as readable only.
  SetViewText(row.cells[kColumnPrivileges], object.m_nObjectID >= kFirstUserObjectId ? kUserPrivileges : "select");
  const CommentText comment(definition);
  SetViewText(row.cells[kColumnComment], comment.view());
  // An empty text, not NULL. The SRS_ID cell after it is never set and so stays NULL.
  SetViewText(row.cells[kGenerationExpression], "");
  return OfferViewRow(scan, row);
}

// The columns of every object of one database the session may see; an
// alias of an object of another database (the built-in views' second
// names) is listed under the name it was found by.
int32_t FillDatabaseColumns(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan,
                            const DatabaseInfo& database, const SchemaText& schema, const ColumnsNarrowing& narrowing,
                            const ViewRights& rights) {
  auto visit = [&](const ObjectInfo& object, std::string_view table) {
    // The code of a refused offer leaves the column walk and becomes this visitor's result, so no
    // further column of the object is tried.
    return WalkColumns(object, [&](const FieldInfo& field, const TableFieldInfo* definition) {
      return FillColumnRow(context, row, scan, object, schema, table, field, definition);
    });
  };
  if (narrowing.by_table) {
    // A named table takes one lookup in the database's map instead of a walk over its objects. The
    // checks that follow are needed because this path bypasses WalkDatabaseObjects.
    const auto* object = static_cast<const ObjectInfo*>(database.m_mapObjects.Find(narrowing.table.text));
    // An absent object, one being dropped and one the session may not see all give no rows and
    // kOk, so the result does not tell them apart.
    if (object == nullptr || IsDropping(*object)) return kOk;
    // The rights are asked for under the object's own database number; built-in objects skip the
    // check.
    if (object->m_nObjectID >= kFirstUserObjectId && !rights.SeesObject(object->m_nDatabaseNo, object->m_nObjectID)) {
      return kOk;
    }
    const TerminatedField own(object->m_sObjectName);
    return visit(*object, object->m_nObjectID < kFirstUserObjectId ? narrowing.table.view() : own.view());
  }
  return WalkDatabaseObjects(database, rights, [&](const ObjectInfo& object, const MapStringKey& key) {
    // The visitor makes no rights check of its own, as the walk is given the rights. This local
    // has to outlive the visit, which may use a view of it as the table name.
    const TerminatedField own(object.m_sObjectName);
    return visit(object, object.m_nObjectID < kFirstUserObjectId ? std::string_view(key.text) : own.view());
  });
}

}  // namespace

int32_t FillFieldsRows(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan,
                       const ObjectInfo& object) {
  // Checked here as well as in FillFieldsView, because this function can be called directly with
  // an object. Such a caller must keep the object alive until it returns.
  if (row.cell_count < kFieldsColumns) return kInvalidDataType;
  return WalkColumns(object, [&](const FieldInfo& field, const TableFieldInfo* definition) {
    return FillFieldRow(context, row, scan, object, field, definition);
  });
}

int32_t FillFieldsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kFieldsColumns) return kInvalidDataType;
  // A plain SELECT on the view, or one inside a SHOW of another kind,
  // names no table: it lists nothing.
  if (!context.show_argument || context.show_object == nullptr) return kOk;
  // Entered before the lookup and held until the last row is offered, as the rows are read
  // straight from the dictionary's object.
  EpochGuard epoch;
  const ObjectInfo* object = nullptr;
  // A lookup that succeeds without an object gives an empty listing, not an error.
  if (int32_t code = FindShownObject(context, object); code != kOk || object == nullptr) return code;
  return FillFieldsRows(context, row, scan, *object);
}

int32_t FillColumnsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kColumnsColumns) return kInvalidDataType;
  if (context.dictionary == nullptr) return kNullArgument;
  const ViewRights rights(context.session, context.accounts);
  // A session whose rights cannot be established is refused outright instead of being shown an
  // empty list.
  if (!rights.known()) return kAccessDenied;
  ColumnsNarrowing narrowing;
  if (int32_t code = FindNarrowing(scan, kSchemaColumn, narrowing.schema, narrowing.by_schema); code != kOk) {
    return code;
  }
  if (int32_t code = FindNarrowing(scan, kTableNameColumn, narrowing.table, narrowing.by_table); code != kOk) {
    return code;
  }
  // Covers the database lookup as well as the walks, since both hand out pointers into the
  // dictionary.
  EpochGuard epoch;
  if (narrowing.by_schema) {
    const DatabaseInfo* database =
        narrowing.schema.text[0] != '\0' ? context.dictionary->FindDatabase(narrowing.schema.text) : nullptr;
    // An unknown schema, or a name too long to be kept, is an empty result and not an error.
    if (database == nullptr) return kOk;
    // The rows show the schema name as the condition wrote it; the walk below supplies each
    // database's name itself.
    return FillDatabaseColumns(context, row, scan, *database, narrowing.schema, narrowing, rights);
  }
  return WalkEveryDatabase(*context.dictionary, [&](const DatabaseInfo& database, const SchemaText& schema) {
    // The table condition still holds here: with only TABLE_NAME = 't1' given, each database
    // visited costs one lookup of t1.
    return FillDatabaseColumns(context, row, scan, database, schema, narrowing, rights);
  });
}

}  // namespace trelun
