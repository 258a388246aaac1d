// information_schema.REFERENTIAL_CONSTRAINTS, one row per foreign key, and
// the helpers KEY_COLUMN_USAGE and TABLE_CONSTRAINTS share for their
// foreign-key rows.
#include "server/catalog/views/foreign_key_view_rows.h"

#include "core/common/result_codes.h"
#include "core/session/foreign_key_records.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/listing_views.h"
#include "server/catalog/views/object_map_walk.h"

namespace trelun {
namespace {

// Each enumerator is the index of a cell in the view's row, so the order here is the order of the
// view's columns. The last one counts them and serves as the minimum cell count.
enum ReferentialColumn : uint32_t {
  kRefCatalog,
  kRefSchema,
  kRefName,
  kRefUniqueCatalog,
  kRefUniqueSchema,
  kRefUniqueName,
  kRefMatchOption,
  kRefUpdateRule,
  kRefDeleteRule,
  kRefTable,
  kRefReferencedTable,
  kReferentialColumns,
};

// Compares field numbers position by position, so order matters. An index on fields 3, 5, 7 leads
// for a key that references 3, 5 but not for one that references 5, 3. A key with no fields
// matches no index.
bool Leads(const IndexInfo& index, const ForeignKeyInfo& key) {
  for (int k = 0; k < key.m_nFieldCount && k < kForeignKeyColumns; ++k) {
    if (index.m_nKeyFields[k] != key.m_nRefFieldNos[k]) return false;
  }
  return key.m_nFieldCount > 0;
}

}  // namespace

std::string_view ColumnNameOf(const ObjectInfo& object, uint8_t number) {
  // Searches by field number because a slot's position need not equal the number it holds. A
  // missing field array gives an empty name.
  for (uint32_t slot = 0; slot < object.m_nFieldArraySize && object.m_pFieldInfo != nullptr; ++slot) {
    if (object.m_pFieldInfo[slot].m_nFieldNo == number) return ReadTextField(object.m_pFieldInfo[slot].m_sFieldName);
  }
  return {};
}

std::string_view ReferencedSchemaOf(const CDictionaryManage& dictionary, const ForeignKeyInfo& key) {
  const DatabaseInfo* database = dictionary.GetDatabase(key.m_nRefDatabaseNo);
  return database != nullptr ? ReadTextField(database->m_sDatabaseName) : std::string_view();
}

std::string_view ServingKeyName(const CDictionaryManage& dictionary, const ForeignKeyInfo& key) {
  // An object ID of 0 is never looked up; it ends in the same empty result as a table that isn't
  // found.
  const ObjectInfo* parent = key.m_nRefObjectID != 0 ? dictionary.FindObjectByID(key.m_nRefObjectID) : nullptr;
  if (parent == nullptr) return {};
  const IndexInfo* serving = nullptr;
  for (const IndexInfo* index = parent->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (!Leads(*index, key)) continue;
    // The primary key wins wherever it stands in the list, so the loop can't stop at the first
    // match. That match is only remembered in case no primary key leads.
    if (index->m_nIndexKind == kPrimaryIndexKind) return "PRIMARY";
    if (serving == nullptr) serving = index;
  }
  return serving != nullptr ? ReadTextField(serving->m_sIndexName) : std::string_view();
}

std::string_view ReferenceRuleText(uint8_t action) {
  switch (action) {
    case kReferenceCascade: return "CASCADE";
    case kReferenceSetNull: return "SET NULL";
    case kReferenceNoAction: return "NO ACTION";
    // Any value other than the three above reads as RESTRICT, so a new action needs its own case.
    default: return "RESTRICT";
  }
}

int32_t FillReferentialConstraintsView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < kReferentialColumns) return kInvalidDataType;
  return WalkOwnObjects(context, [&](const ObjectInfo& object, const SchemaText& schema) {
    for (const ForeignKeyInfo* key = object.m_pForeignKeys; key != nullptr; key = key->m_pNext) {
      SetViewText(row.cells[kRefCatalog], "def");
      SetViewText(row.cells[kRefSchema], schema.view());
      SetViewText(row.cells[kRefName], ReadTextField(key->m_sForeignKeyName));
      SetViewText(row.cells[kRefUniqueCatalog], "def");
      SetViewText(row.cells[kRefUniqueSchema], ReferencedSchemaOf(*context.dictionary, *key));
      const std::string_view serving = ServingKeyName(*context.dictionary, *key);
      // Empty means the referenced table wasn't found or none of its keys leads with the
      // referenced columns. The row is still offered, with NULL in this cell.
      if (serving.empty()) {
        SetValueNull(row.cells[kRefUniqueName]);
      } else {
        SetViewText(row.cells[kRefUniqueName], serving);
      }
      SetViewText(row.cells[kRefMatchOption], "NONE");
      SetViewText(row.cells[kRefUpdateRule], ReferenceRuleText(key->m_nUpdateAction));
      SetViewText(row.cells[kRefDeleteRule], ReferenceRuleText(key->m_nDeleteAction));
      SetViewText(row.cells[kRefTable], ReadTextField(object.m_sObjectName));
      SetViewText(row.cells[kRefReferencedTable], ReadTextField(key->m_sRefObjectName));
      // One row buffer is refilled for each key, so it has to be offered before the next pass
      // overwrites it.
      if (int32_t code = OfferViewRow(scan, row); code != kOk) return code;
    }
    return kOk;
  });
}

}  // namespace trelun
