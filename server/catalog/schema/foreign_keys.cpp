/*
 * Plans the foreign keys of a table about to be created, and connects older keys that were waiting
 * for a table of that name. PlanNewTableKeys turns each definition into a record that points at an
 * existing parent, refers to the new table itself, or stays pending with names only. Once the
 * table exists, LinkPendingKeys resolves the waiting records, saves them and only then changes the
 * dictionary. Both match columns through MatchReferenced, which wants equal counts, matching type
 * families and a B-tree key on the parent.
 */
#include "server/catalog/schema/foreign_keys.h"

#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "core/catalog_base/field_info.h"
#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "formats/system_file.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/temporary_tables.h"
#include "server/catalog/load/foreign_key_entries.h"
#include "server/catalog/schema/column_codec.h"
#include "server/catalog/schema/create_table.h"
#include "server/catalog/schema/schema_change.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

// Key types 1 to this one live in hash files (as CREATE TABLE chooses
// them), which a probe cannot scan by a key's first columns; a foreign key
// needs a B-tree.
constexpr uint8_t kLastHashKeyType = 9;
// Value types that compare as one family.
constexpr uint8_t kIntegerFamily = 1;
constexpr uint8_t kTextFamily = 2;

// Two columns may be paired when their families are equal, so an INT can refer to a BIGINT but not
// to a VARCHAR.
uint8_t TypeFamily(uint8_t value_type) {
  switch (value_type) {
    case 1: case 2: case 80: case 81: return kIntegerFamily;  // INT, BIGINT, TINYINT, SMALLINT
    case 5: case 6: case 7: case 30: return kTextFamily;      // CHAR, VARCHAR, TEXT, the long text
    // A type outside both lists is compared by its own number: 10 becomes 110, clear of the
    // families 1 and 2.
    default: return static_cast<uint8_t>(100 + value_type);
  }
}

struct ColumnFacts {
  uint8_t number = 0;
  uint8_t value_type = 0;
  char name[32] = {};
};

// The referenced table's columns and keys: a table in the dictionary, or
// the new table itself.
class ReferencedColumns {
 public:
  explicit ReferencedColumns(const ObjectInfo* table) : table_(table) {}
  // Exactly one of the two pointers is set, and a non-null d_ selects the definition in each
  // method. The object is borrowed and must outlive this view.
  explicit ReferencedColumns(const TableDefinition* d) : d_(d) {}

  // Counts slots, not columns: for a table in the dictionary At may refuse some of them, so
  // callers must test its result.
  size_t Count() const { return d_ != nullptr ? d_->columns.size() : table_->m_nFieldArraySize; }
  // Column slot k: false for an empty slot.
  bool At(size_t k, ColumnFacts* out) const {
    if (d_ != nullptr) {
      const ColumnDefinition& c = d_->columns[k];
      out->number = c.number;
      out->value_type = ColumnValueType(c);
      std::memcpy(out->name, c.name, sizeof out->name);
      return true;
    }
    const FieldInfo& f = table_->m_pFieldInfo[k];
    // Empty slots and the unnamed columns the table keeps for itself.
    if (f.m_nFieldNo == 0 || f.m_sFieldName[0] == '\0') return false;
    out->number = f.m_nFieldNo;
    out->value_type = f.m_nValueType;
    std::memcpy(out->name, f.m_sFieldName, sizeof out->name);
    return true;
  }
  // The comparison ignores case and stops at 32 bytes. On false, *out may still hold the last
  // column looked at.
  bool Find(const char (&name)[32], ColumnFacts* out) const {
    for (size_t k = 0; k < Count(); ++k) {
      if (At(k, out) && strncasecmp(out->name, name, sizeof name) == 0) return true;
    }
    return false;
  }
  // A B-tree key whose first columns are `numbers`, in order.
  bool HasLeadingKey(const uint8_t* numbers, size_t n) const {
    // Key type 9 is passed over and 10 is taken. A key on columns 3, 1, 2 serves the numbers 3, 1
    // but not 1, 3, because the order counts.
    if (d_ != nullptr) {
      for (const ObjectKeyRecord& key : d_->keys) {
        if (key.key_type > kLastHashKeyType && Leads(key.columns, numbers, n)) return true;
      }
      return false;
    }
    for (const IndexInfo* index = table_->m_pIndexList; index != nullptr; index = index->m_pNext) {
      if (index->m_nIndexType > kLastHashKeyType && Leads(index->m_nKeyFields, numbers, n)) return true;
    }
    return false;
  }

 private:
  static bool Leads(const uint8_t* key, const uint8_t* numbers, size_t n) {
    for (size_t k = 0; k < n; ++k) {
      if (key[k] != numbers[k]) return false;
    }
    return true;
  }
  const ObjectInfo* table_ = nullptr;
  const TableDefinition* d_ = nullptr;
};

// Each side is read within its own field size, so a name that fills its field needs no terminator.
// The length test tells apart names that agree for kObjectNameSize bytes and then differ in
// length.
bool SameName(const char* a, size_t a_size, const char* b, size_t b_size) {
  return strncasecmp(std::string(a, strnlen(a, a_size)).c_str(), std::string(b, strnlen(b, b_size)).c_str(),
                     kObjectNameSize) == 0 &&
         strnlen(a, a_size) == strnlen(b, b_size);
}

// The referenced columns named in `names` (all of the table's when there
// are none) matched to the key's own column types: their numbers and
// names into the record, and a key of the referenced table that leads
// with them.
int32_t MatchReferenced(const std::vector<std::string>& names, const std::vector<uint8_t>& own_types,
                        const ReferencedColumns& parent, StoredForeignKeyRecord* record) {
  // The record is filled while the columns are checked, so a failure can leave it half written;
  // the callers then discard their copy.
  std::vector<ColumnFacts> referenced;
  if (names.empty()) {
    for (size_t k = 0; k < parent.Count(); ++k) {
      ColumnFacts facts;
      if (parent.At(k, &facts)) referenced.push_back(facts);
    }
  } else {
    for (const std::string& name : names) {
      char field[32] = {};
      // A shorter name is padded with zeros; one of 32 bytes or more fills the field with no
      // terminator, which Find's bounded comparison allows.
      std::memcpy(field, name.data(), name.size() < sizeof field ? name.size() : sizeof field);
      ColumnFacts facts;
      if (!parent.Find(field, &facts)) return kForeignKeyInvalid;
      referenced.push_back(facts);
    }
  }
  // With no names given, the parent's whole column list has to fit: a key of two columns is
  // refused by a parent with three named ones.
  if (referenced.size() != own_types.size()) return kForeignKeyInvalid;
  for (size_t k = 0; k < referenced.size(); ++k) {
    if (TypeFamily(own_types[k]) != TypeFamily(referenced[k].value_type)) return kForeignKeyInvalid;
    record->referenced_column_numbers[k] = referenced[k].number;
    std::memcpy(record->referenced_columns[k], referenced[k].name, sizeof record->referenced_columns[k]);
  }
  // Tested last because it needs the numbers just written to the record, in the order the key
  // lists them.
  if (!parent.HasLeadingKey(record->referenced_column_numbers, referenced.size())) return kForeignKeyInvalid;
  return kOk;
}

int32_t ResolveColumns(const ForeignKeyDefinition& key, const TableDefinition& d, const ReferencedColumns& parent,
                       StoredForeignKeyRecord* record) {
  std::vector<std::string> names;
  for (const ReferencedColumn& column : key.referenced) names.emplace_back(ReadTextField(column.name));
  std::vector<uint8_t> types;
  for (const ForeignKeyColumn& column : key.columns) {
    // Column numbers start at 1: number 3 reads d.columns[2], and 0 would reach before the first
    // column.
    if (column.number == 0 || column.number > d.columns.size()) return kForeignKeyInvalid;
    types.push_back(ColumnValueType(d.columns[column.number - 1]));
  }
  return MatchReferenced(names, types, parent, record);
}

// A pending key of `child` against the table just made.
int32_t ResolvePending(const ObjectInfo& child, const ObjectInfo& table, StoredForeignKeyRecord* record) {
  // The count comes from a stored record and bounds the loops over its fixed arrays, so it is
  // checked before any of them is read.
  if (record->column_count == 0 || record->column_count > kForeignKeyColumns) return kForeignKeyInvalid;
  std::vector<std::string> names;
  // The names end at the first empty one; if that is the first, MatchReferenced takes all the
  // table's columns. They are copied out because it overwrites referenced_columns with the table's
  // own spelling.
  for (int k = 0; k < record->column_count && record->referenced_columns[k][0] != '\0'; ++k) {
    names.emplace_back(ReadTextField(record->referenced_columns[k]));
  }
  std::vector<uint8_t> types;
  for (int k = 0; k < record->column_count; ++k) {
    const FieldInfo* field = nullptr;
    // The child's column is found by its number, as a slot's position need not match it and slots
    // can be empty.
    for (int slot = 0; slot < child.m_nFieldArraySize && field == nullptr; ++slot) {
      if (child.m_pFieldInfo[slot].m_nFieldNo == record->columns[k]) field = &child.m_pFieldInfo[slot];
    }
    if (field == nullptr) return kForeignKeyInvalid;
    types.push_back(field->m_nValueType);
  }
  return MatchReferenced(names, types, ReferencedColumns(&table), record);
}

// Fills plan->record and settles which kind of key it is: self, resolved against plan->parent, or
// pending. With checks set, a missing parent is an error instead of a pending key.
int32_t PlanKey(const CDictionaryManage& dictionary, const ForeignKeyDefinition& key, const TableDefinition& d,
                uint8_t database_no, bool checks, PlannedForeignKey* plan) {
  StoredForeignKeyRecord& record = plan->record;
  std::memcpy(record.name, key.key.constraint_name, sizeof record.name);
  std::memcpy(record.referenced_table, key.table.table_name, sizeof record.referenced_table);
  record.column_count = key.key.column_count;
  record.delete_action = key.table.delete_action;
  record.update_action = key.table.update_action;
  for (size_t k = 0; k < key.columns.size(); ++k) {
    const uint8_t own = key.columns[k].number;
    if (own == 0 || own > d.columns.size()) return kForeignKeyInvalid;
    record.columns[k] = own;
    // SET NULL cannot act on a column that refuses NULL.
    const bool sets_null = record.delete_action == kReferenceSetNull || record.update_action == kReferenceSetNull;
    if (sets_null && d.columns[own - 1].nullable == 0) return kForeignKeyInvalid;
  }
  record.referenced_database_no = database_no;
  if (key.table.database_name[0] != '\0') {
    const std::string name(ReadTextField(key.table.database_name));
    const DatabaseInfo* database = dictionary.FindDatabase(name.c_str());
    // A key can wait for its table but not for its database, whose number the record needs; checks
    // only chooses the error.
    if (database == nullptr) return checks ? kForeignKeyInvalid : kInvalidDatabase;
    record.referenced_database_no = database->m_nDatabaseNo;
  }
  // Decided before the dictionary is searched, because the new table's columns and keys are read
  // from its definition. The database must match too: a table of the same name elsewhere is an
  // ordinary parent.
  plan->self = record.referenced_database_no == database_no &&
               SameName(key.table.table_name, sizeof key.table.table_name, d.table.name, sizeof d.table.name);
  if (plan->self) return ResolveColumns(key, d, ReferencedColumns(&d), &record);
  const std::string table(ReadTextField(key.table.table_name));
  ObjectInfo* parent = dictionary.FindObject(table.c_str(), record.referenced_database_no);
  // A temporary parent is refused even with checks off, so such a key never becomes pending on it.
  if (parent != nullptr && IsTemporaryTable(*parent)) return kForeignKeyInvalid;
  if (parent == nullptr || parent->m_pView != nullptr) {
    // Pending: the names stay as written, the numbers 0 until the table is made.
    if (checks) return kForeignKeyInvalid;
    // Types and parent keys cannot be checked yet; ResolvePending does that from these names when
    // the table appears.
    for (size_t k = 0; k < key.referenced.size(); ++k) {
      std::memcpy(record.referenced_columns[k], key.referenced[k].name, sizeof record.referenced_columns[k]);
    }
    return kOk;
  }
  plan->parent = parent;
  record.referenced_object_id = parent->m_nObjectID;
  return ResolveColumns(key, d, ReferencedColumns(parent), &record);
}

}  // namespace

int32_t ReadForeignKeyRecord(const SchemaServices& services, uint64_t data_id, StoredForeignKeyRecord* out) {
  int32_t offset = 0;
  uint8_t* block = nullptr;
  if (int32_t rc = services.blocks->ConvertDataID2Offset(data_id, &offset, &block); rc != kOk) return rc;
  // The whole record must lie in the block's record area, neither starting before it nor running
  // past the block's end. The sum is made in 64 bits so that it cannot overflow.
  if (offset < kBlockRecordsOffset || offset + static_cast<int64_t>(sizeof *out) > kSystemBlockSize) {
    return kBlockDataStructSizeMismatch;
  }
  std::memcpy(out, block + offset, sizeof *out);
  return kOk;
}

// Callback for ReplaceOwnerEntry, which takes an untyped context: the pointer must be the
// CDictionaryManage itself. The replaced entry is handed to the dictionary for deferred freeing,
// not deleted here.
void RetireForeignKey(void* dictionary, ForeignKeyInfo* entry) {
  static_cast<CDictionaryManage*>(dictionary)->DeferFreeForeignKey(entry);
}

// Works in two phases: records are rewritten through the caller's change and saved, then the
// dictionary follows. A failure in the first phase leaves the dictionary's references and key
// entries as they were.
int32_t LinkPendingKeys(const SchemaServices& services, SchemaChange& change, ObjectInfo& table) {
  CDictionaryManage& dictionary = *services.dictionary;
  const std::string name(ReadTextField(table.m_sObjectName));
  struct Linked {
    uint64_t data_id;
    StoredForeignKeyRecord record;
    ObjectInfo* child;
  };
  // Holds values rather than a pointer to the reference, since the references are removed before
  // these are added back.
  struct Kept {
    int32_t object_id;
    uint8_t database_no;
    uint64_t data_id;
  };
  std::vector<Linked> linked;
  std::vector<Kept> kept;
  try {
    for (const ForeignKeyReference* ref = dictionary.FindForeignKeyReferences(name.c_str(), table.m_nDatabaseNo);
         ref != nullptr; ref = ref->m_pNext) {
      StoredForeignKeyRecord record{};
      ObjectInfo* child = dictionary.FindObjectByID(ref->m_nObjectID);
      // A reference whose child is gone, or whose record is unreadable, deleted or already
      // resolved, enters neither list. It therefore disappears if the references are rebuilt
      // below.
      if (child == nullptr || ReadForeignKeyRecord(services, ref->m_nDataID, &record) != kOk || record.deleted != 0 ||
          record.referenced_object_id != 0) {
        continue;
      }
      if (ResolvePending(*child, table, &record) != kOk) {
        // A key that does not fit the new table does not fail the call; it stays pending, and its
        // stored record is not touched.
        kept.push_back({ref->m_nObjectID, ref->m_nDatabaseNo, ref->m_nDataID});
        continue;
      }
      record.referenced_object_id = table.m_nObjectID;
      record.referenced_database_no = table.m_nDatabaseNo;
      int32_t offset = 0;
      uint8_t* block = nullptr;
      // ReadForeignKeyRecord gave only a copy, so the place is looked up again for writing. It has
      // already checked that a whole record fits there.
      if (int32_t rc = services.blocks->ConvertDataID2Offset(ref->m_nDataID, &offset, &block); rc != kOk) return rc;
      if (int32_t rc = change.Rewrite(block, block + offset, &record, sizeof record); rc != kOk) return rc;
      linked.push_back({ref->m_nDataID, record, child});
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  // With nothing linked, the references stay as they are and the caller's change is not saved
  // here.
  if (linked.empty()) return kOk;
  // The save comes before any dictionary change, so that when it fails the keys are still listed
  // as waiting.
  if (int32_t rc = change.Save(); rc != kOk) return rc;
  const DatabaseInfo* database = dictionary.GetDatabase(table.m_nDatabaseNo);
  const std::string database_name(database != nullptr ? ReadTextField(database->m_sDatabaseName) : "");
  // The references under this name are replaced as a set: linked keys no longer wait, and the kept
  // ones are added again.
  dictionary.RemoveForeignKeyReferences(name.c_str(), table.m_nDatabaseNo);
  for (const Kept& k : kept) {
    dictionary.AddForeignKeyReference(name.c_str(), database_name.c_str(), k.object_id, k.database_no, k.data_id);
  }
  for (const Linked& key : linked) {
    (void)ReplaceOwnerEntry(*key.child, key.record, key.data_id, &RetireForeignKey, &dictionary);
    // The key is now known from both ends: the child's own entry was replaced above, and this one
    // joins the parent's m_pReferencedBy, which makes DropObjectById refuse the parent.
    if (ForeignKeyInfo* mirrored = NewMirroredEntry(key.record, key.data_id, *key.child); mirrored != nullptr) {
      LinkForeignKey(table.m_pReferencedBy, mirrored);
    }
  }
  return kOk;
}

// Only plans: the dictionary is const here. The plans count only on kOk, as a later key's failure
// leaves the earlier ones in *out.
int32_t PlanNewTableKeys(const CDictionaryManage& dictionary, const TableDefinition& d, uint8_t database_no,
                         bool checks, std::vector<PlannedForeignKey>* out) {
  out->clear();
  try {
    for (const ForeignKeyDefinition& key : d.foreign_keys) {
      // Names are compared without regard to case within this one definition, so fk_a and FK_A
      // clash.
      for (const PlannedForeignKey& before : *out) {
        if (SameName(before.record.name, sizeof before.record.name, key.key.constraint_name,
                     sizeof key.key.constraint_name)) {
          return kForeignKeyNameExists;
        }
      }
      PlannedForeignKey plan;
      if (int32_t rc = PlanKey(dictionary, key, d, database_no, checks, &plan); rc != kOk) return rc;
      out->push_back(plan);
    }
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  return kOk;
}

}  // namespace trelun
