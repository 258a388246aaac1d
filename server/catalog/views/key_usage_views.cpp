// information_schema.STATISTICS, KEY_COLUMN_USAGE and TABLE_CONSTRAINTS,
// which tools and object mappers read to learn a table's keys: one row per
// key column, as SHOW INDEX lists them, under the table's schema.
// KEY_COLUMN_USAGE holds the columns of the primary and unique keys and of
// the foreign keys (the constraints MySQL lists there), TABLE_CONSTRAINTS
// one row per such key.
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/foreign_key_view_rows.h"
#include "server/catalog/views/key_cardinality.h"
#include "server/catalog/views/listing_views.h"
#include "server/catalog/views/object_map_walk.h"
#include "server/catalog/views/view_text_builder.h"

namespace trelun {
namespace {

// Cell positions of a STATISTICS row, in column order. FillIndexStatisticsView sets every one of
// them for each row, so a column added here needs a value there too.
enum StatisticsColumn : uint32_t {
  kStatCatalog,
  kStatSchema,
  kStatTable,
  kStatNonUnique,
  kStatIndexSchema,
  kStatIndexName,
  kStatSeqInIndex,
  kStatColumnName,
  kStatCollation,
  kStatCardinality,
  kStatSubPart,
  kStatPacked,
  kStatNullable,
  kStatIndexType,
  kStatComment,
  kStatIndexComment,
  kStatisticsColumns,
};

// Cell positions of a KEY_COLUMN_USAGE row. The last four before the count describe the referenced
// side and are NULL for primary and unique keys.
enum KeyUsageColumn : uint32_t {
  kUseConstraintCatalog,
  kUseConstraintSchema,
  kUseConstraintName,
  kUseTableCatalog,
  kUseTableSchema,
  kUseTableName,
  kUseColumnName,
  kUseOrdinalPosition,
  kUsePositionInUnique,
  kUseReferencedSchema,
  kUseReferencedTable,
  kUseReferencedColumn,
  kKeyUsageColumns,
};

// Cell positions of a TABLE_CONSTRAINTS row. There is one schema cell for the constraint and one
// for its table, and both get the same value.
enum ConstraintColumn : uint32_t {
  kConstraintCatalog,
  kConstraintSchema,
  kConstraintName,
  kConstraintTableSchema,
  kConstraintTable,
  kConstraintType,
  kConstraintEnforced,
  kConstraintColumns,
};

// Ordinary indexes are no constraints: they appear in STATISTICS but are left out of the other two
// views.
bool IsConstraint(const IndexInfo& index) {
  return index.m_nIndexKind == kPrimaryIndexKind || index.m_nIndexKind == kUniqueIndexKind;
}

// The primary key is shown as PRIMARY whatever name its index stores. The constraint views share
// this function, so a key has the same name in each and rows can be joined on it.
std::string_view KeyName(const IndexInfo& index) {
  if (index.m_nIndexKind == kPrimaryIndexKind) return "PRIMARY";
  return ReadTextField(index.m_sIndexName);
}

// Calls `visit(schema, object, index, k, column text, nullable)` for each
// key column of each index of every table the session may see.
template <typename Visit>
int32_t WalkKeyColumns(SystemViewContext& context, Visit&& visit) {
  return WalkOwnObjects(context, [&](const ObjectInfo& object, const SchemaText& schema) {
    for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) {
      const int columns = KeyColumnCount(*index);
      for (int k = 0; k < columns; ++k) {
        // A fresh builder for each key column keeps the text of one column out of the next. The
        // view passed to the visitor points into this builder, so it must not be kept after the
        // visitor returns.
        ViewTextBuilder column(context.pool);
        bool nullable = true;
        if (int32_t code = KeyColumnText(*index, object, k, column, nullable); code != kOk) return code;
        // A visitor returns kOk to go on to the next key column, also when it skipped this one;
        // any other code ends the walk of this table at once.
        if (int32_t code = visit(schema.view(), object, *index, k, column.view(), nullable); code != kOk) return code;
      }
    }
    return kOk;
  });
}

}  // namespace

int32_t FillIndexStatisticsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kStatisticsColumns) return kInvalidDataType;
  // An index on two columns gives two rows, with sequence numbers 1 and 2. The cardinality of the
  // second row is that of both columns together, not of the second column alone.
  return WalkKeyColumns(context, [&](std::string_view schema, const ObjectInfo& object, const IndexInfo& index, int k,
                                     std::string_view column, bool nullable) {
    const bool unique = index.m_nIndexKind == kPrimaryIndexKind || index.m_nIndexKind == kUniqueIndexKind;
    SetViewText(row.cells[kStatCatalog], "def");
    SetViewText(row.cells[kStatSchema], schema);
    SetViewText(row.cells[kStatTable], ReadTextField(object.m_sObjectName));
    SetValueInt(row.cells[kStatNonUnique], unique ? 0 : 1);
    SetViewText(row.cells[kStatIndexSchema], schema);
    SetViewText(row.cells[kStatIndexName], KeyName(index));
    SetValueInt(row.cells[kStatSeqInIndex], k + 1);
    SetViewText(row.cells[kStatColumnName], column);
    SetViewText(row.cells[kStatCollation], "A");
    // Declared outside the if below so that the text the cell was set from is still alive when the
    // row is offered at the end.
    ViewTextBuilder cardinality(context.pool);
    // Written as decimal text from the 64-bit figure, so unlike the SHOW INDEX cell it isn't cut
    // to the 32-bit range. No figure gives NULL, which keeps unknown apart from 0.
    if (const auto figure = KeyCardinality(object, index, k)) {
      cardinality.AppendNumber(*figure);
      if (!cardinality.ok()) return kOutOfMemory;
      SetViewText(row.cells[kStatCardinality], cardinality.view());
    } else {
      SetValueNull(row.cells[kStatCardinality]);
    }
    ViewTextBuilder prefix(context.pool);
    if (int32_t code = SetSubPartCell(index, object, k, prefix, row.cells[kStatSubPart]); code != kOk) return code;
    SetValueNull(row.cells[kStatPacked]);
    SetViewText(row.cells[kStatNullable], nullable ? "YES" : "");
    SetViewText(row.cells[kStatIndexType], IndexTypeText(index.m_nIndexType));
    SetViewText(row.cells[kStatComment], "");
    SetViewText(row.cells[kStatIndexComment], "");
    return OfferViewRow(scan, row);
  });
}

int32_t FillKeyColumnUsageView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kKeyUsageColumns) return kInvalidDataType;
  // The view is filled in two passes: first the primary and unique keys of all tables, then the
  // foreign keys of all tables. A table's foreign key rows therefore don't directly follow its
  // other rows.
  const int32_t rc = WalkKeyColumns(context, [&](std::string_view schema, const ObjectInfo& object, const IndexInfo& index, int k,
                                     std::string_view column, bool) {
    if (!IsConstraint(index)) return kOk;
    SetViewText(row.cells[kUseConstraintCatalog], "def");
    SetViewText(row.cells[kUseConstraintSchema], schema);
    SetViewText(row.cells[kUseConstraintName], KeyName(index));
    SetViewText(row.cells[kUseTableCatalog], "def");
    SetViewText(row.cells[kUseTableSchema], schema);
    SetViewText(row.cells[kUseTableName], ReadTextField(object.m_sObjectName));
    SetViewText(row.cells[kUseColumnName], column);
    SetValueInt(row.cells[kUseOrdinalPosition], k + 1);
    // The cells of the referenced side are cleared explicitly because the same row buffer serves
    // every row.
    SetValueNull(row.cells[kUsePositionInUnique]);
    SetValueNull(row.cells[kUseReferencedSchema]);
    SetValueNull(row.cells[kUseReferencedTable]);
    SetValueNull(row.cells[kUseReferencedColumn]);
    return OfferViewRow(scan, row);
  });
  // A failure, or any other code that ended the first pass, must also keep the second from
  // starting.
  if (rc != kOk) return rc;
  return WalkOwnObjects(context, [&](const ObjectInfo& object, const SchemaText& schema) {
    for (const ForeignKeyInfo* key = object.m_pForeignKeys; key != nullptr; key = key->m_pNext) {
      // The second bound keeps k inside the key's fixed arrays of field numbers and names,
      // whatever the stored count says.
      for (int k = 0; k < key->m_nFieldCount && k < kForeignKeyColumns; ++k) {
        SetViewText(row.cells[kUseConstraintCatalog], "def");
        SetViewText(row.cells[kUseConstraintSchema], schema.view());
        SetViewText(row.cells[kUseConstraintName], ReadTextField(key->m_sForeignKeyName));
        SetViewText(row.cells[kUseTableCatalog], "def");
        SetViewText(row.cells[kUseTableSchema], schema.view());
        SetViewText(row.cells[kUseTableName], ReadTextField(object.m_sObjectName));
        // The key stores its own columns by number, so the name is looked up in the table that
        // owns the key. The referenced column names further down are stored in the key itself and
        // need no lookup of the referenced table.
        SetViewText(row.cells[kUseColumnName], ColumnNameOf(object, key->m_nFieldNos[k]));
        SetValueInt(row.cells[kUseOrdinalPosition], k + 1);
        // Columns are paired by position: the second column of the key refers to the second
        // referenced column, so both cells hold 2. The number counts within the referenced column
        // list, not within the index that ServingKeyName finds.
        SetValueInt(row.cells[kUsePositionInUnique], k + 1);
        SetViewText(row.cells[kUseReferencedSchema], ReferencedSchemaOf(*context.dictionary, *key));
        SetViewText(row.cells[kUseReferencedTable], ReadTextField(key->m_sRefObjectName));
        SetViewText(row.cells[kUseReferencedColumn], ReadTextField(key->m_sRefFieldNames[k]));
        if (int32_t code = OfferViewRow(scan, row); code != kOk) return code;
      }
    }
    return kOk;
  });
}

int32_t FillConstraintsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kConstraintColumns) return kInvalidDataType;
  // Unlike KEY_COLUMN_USAGE, this takes a single walk, so each table's primary and unique keys are
  // followed directly by its own foreign keys.
  return WalkOwnObjects(context, [&](const ObjectInfo& object, const SchemaText& schema) {
    for (const IndexInfo* index = object.m_pIndexList; index != nullptr; index = index->m_pNext) {
      // The list is walked by index and not by key column, so a unique key on three columns still
      // gives one row.
      if (!IsConstraint(*index)) continue;
      SetViewText(row.cells[kConstraintCatalog], "def");
      SetViewText(row.cells[kConstraintSchema], schema.view());
      SetViewText(row.cells[kConstraintName], KeyName(*index));
      SetViewText(row.cells[kConstraintTableSchema], schema.view());
      SetViewText(row.cells[kConstraintTable], ReadTextField(object.m_sObjectName));
      // IsConstraint let only two kinds through, so whatever isn't primary here is unique.
      SetViewText(row.cells[kConstraintType], index->m_nIndexKind == kPrimaryIndexKind ? "PRIMARY KEY" : "UNIQUE");
      SetViewText(row.cells[kConstraintEnforced], "YES");
      if (int32_t code = OfferViewRow(scan, row); code != kOk) return code;
    }
    // Foreign keys are in a list of their own, apart from the indexes, and each gives one row
    // however many columns it has.
    for (const ForeignKeyInfo* key = object.m_pForeignKeys; key != nullptr; key = key->m_pNext) {
      SetViewText(row.cells[kConstraintCatalog], "def");
      SetViewText(row.cells[kConstraintSchema], schema.view());
      SetViewText(row.cells[kConstraintName], ReadTextField(key->m_sForeignKeyName));
      SetViewText(row.cells[kConstraintTableSchema], schema.view());
      SetViewText(row.cells[kConstraintTable], ReadTextField(object.m_sObjectName));
      SetViewText(row.cells[kConstraintType], "FOREIGN KEY");
      SetViewText(row.cells[kConstraintEnforced], "YES");
      if (int32_t code = OfferViewRow(scan, row); code != kOk) return code;
    }
    return kOk;
  });
}

}  // namespace trelun
