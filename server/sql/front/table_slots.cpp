#include "server/sql/front/table_slots.h"

#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/catalog_lookups.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

bool Same(const char* a, const char* b) { return StrCompareNoCase(a, b) == 0; }

void CopyName(char* out, size_t room, const char* text) {
  const size_t n = strnlen(text, room - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// The graph kinds need an object of their own kind; a relation reference
// may reach its relation through the node object's companion.
int32_t CheckGraphKind(uint8_t kind, ObjectInfo*& object) {
  if (object == nullptr) return kOk;
  if (kind == kTableRefNode && object->m_nObjectType != static_cast<uint8_t>(ObjectKind::GraphNode)) {
    return kNullArgument;
  }
  if (kind == kTableRefRelation && object->m_nObjectType != static_cast<uint8_t>(ObjectKind::GraphRelation)) {
    ObjectInfo* companion = object->m_pCompanion;
    if (companion == nullptr || companion->m_nObjectType != static_cast<uint8_t>(ObjectKind::GraphRelation)) {
      return kNullArgument;
    }
    object = companion;
  }
  return kOk;
}

}  // namespace

int32_t DictionaryTableLookup::Find(const char* schema, const char* name, uint8_t databaseNo,
                                    ObjectInfo*& object) const {
  object = nullptr;
  if (schema[0] == '\0') return GetObjectInfo(dictionary_, databaseNo, name, &object);
  const uint8_t number = GetDatabaseNo(dictionary_, schema);
  if (number == kNoDatabase) return kTableNotFound;
  return GetObjectInfo(dictionary_, number, name, &object);
}

bool DictionaryTableLookup::DatabaseName(uint8_t databaseNo, char* out) const {
  const DatabaseInfo* database = dictionary_.GetDatabase(databaseNo);
  if (database == nullptr) return false;
  CopyName(out, sizeof database->m_sDatabaseName + 1, database->m_sDatabaseName);
  return true;
}

TableSlotArray::~TableSlotArray() {
  if (slots_ != inline_) std::free(slots_);
}

bool TableSlotArray::Reserve(int32_t count) {
  if (count < capacity_) return true;
  const int32_t doubled = capacity_ * 2;
  auto* fresh = static_cast<TableSlot*>(std::calloc(static_cast<size_t>(doubled), sizeof(TableSlot)));
  if (fresh == nullptr) return false;
  std::memcpy(fresh, slots_, sizeof(TableSlot) * static_cast<size_t>(capacity_));
  if (slots_ != inline_) std::free(slots_);
  slots_ = fresh;
  capacity_ = doubled;
  return true;
}

int32_t ServerSqlParser::LookupTableObject(const char* name, ObjectInfo*& object, const char* schema) {
  object = nullptr;
  int32_t code = kTableNotFound;
  if (tableObjects != nullptr) {
    // Without a current database the parser's own number stands.
    uint8_t database = databaseNumber;
    if (uint8_t current = 0; session != nullptr && session->CurrentDatabase(current)) database = current;
    code = tableObjects->Find(schema == nullptr ? "" : schema, name, database, object);
  }
  if (code == kTableNotFound) CopyName(messageArgument, sizeof messageArgument, name);
  return code;
}

namespace {

// Appends a slot of the current block; its object is the caller's.
int32_t NewSlot(ServerSqlParser& parser, const char* schema, const char* name, uint8_t kind, const char* alias,
                TableSlot*& slot) {
  if (parser.tableCount >= ServerSqlParser::kMaxTableSlots) return kPlanTooManyTables;
  if (!parser.tableSlots.Reserve(parser.tableCount)) return kOutOfMemory;
  slot = &parser.tableSlots[parser.tableCount];
  *slot = TableSlot{};
  CopyName(slot->schema, sizeof slot->schema, schema);
  CopyName(slot->name, sizeof slot->name, name);
  CopyName(slot->alias, sizeof slot->alias, alias);
  slot->kind = kind;
  slot->level = parser.queryDepth;
  slot->block = parser.CurrentQueryBlock();
  return kOk;
}

// Fills a new slot's object; a name the catalogue does not know is no error.
int32_t FindObject(ServerSqlParser& parser, TableSlot& slot) {
  if (slot.kind == kTableRefDerived || slot.kind == kTableRefWith) return kOk;
  ObjectInfo* object = nullptr;
  const int32_t code = parser.LookupTableObject(slot.name, object, slot.schema);
  if (code == kTableNotFound) return kOk;
  if (code != kOk) return code;
  if (int32_t rc = CheckGraphKind(slot.kind, object); rc != kOk) return rc;
  slot.object = object;
  return kOk;
}

bool SameTable(const TableSlot& slot, const char* schema, const char* name, uint8_t kind) {
  return slot.kind == kind && Same(slot.schema, schema) && Same(slot.name, name);
}

}  // namespace

int32_t ServerSqlParser::AddTableSlot(const char* schema, const char* name, uint8_t kind, uint8_t& number) {
  if (schema == nullptr) schema = "";
  const uint8_t block = CurrentQueryBlock();
  for (int32_t i = 0; i < tableCount; ++i) {
    const TableSlot& slot = tableSlots[i];
    if (SameTable(slot, schema, name, kind) && (slot.block == block || kind == kTableRefWith)) {
      number = static_cast<uint8_t>(i + 1);
      return kOk;
    }
  }
  TableSlot* slot = nullptr;
  if (int32_t code = NewSlot(*this, schema, name, kind, "", slot); code != kOk) return code;
  if (int32_t code = FindObject(*this, *slot); code != kOk) return code;  // not counted
  number = static_cast<uint8_t>(++tableCount);
  return kOk;
}

int32_t ServerSqlParser::AddAliasedTableSlot(const char* schema, const char* name, uint8_t kind, const char* alias,
                                             uint8_t& number) {
  if (schema == nullptr) schema = "";
  const uint8_t block = CurrentQueryBlock();
  for (int32_t i = 0; i < tableCount; ++i) {
    const TableSlot& slot = tableSlots[i];
    if (slot.block == block && slot.alias[0] != '\0' && Same(slot.alias, alias)) return kDuplicateTableAlias;
  }
  for (int32_t i = 0; i < tableCount; ++i) {
    TableSlot& found = tableSlots[i];
    if (found.block != block || !SameTable(found, schema, name, kind)) continue;
    if (found.alias[0] == '\0') {
      CopyName(found.alias, sizeof found.alias, alias);
      number = static_cast<uint8_t>(i + 1);
      return kOk;
    }
    ObjectInfo* object = found.object;
    TableSlot* slot = nullptr;
    if (int32_t code = NewSlot(*this, schema, name, kind, alias, slot); code != kOk) return code;
    slot->object = object;
    number = static_cast<uint8_t>(++tableCount);
    return kOk;
  }
  TableSlot* slot = nullptr;
  if (int32_t code = NewSlot(*this, schema, name, kind, alias, slot); code != kOk) return code;
  if (int32_t code = FindObject(*this, *slot); code != kOk) return code;
  number = static_cast<uint8_t>(++tableCount);
  return kOk;
}

int32_t ServerSqlParser::AddFromTableSlot(const char* schema, const char* name, uint8_t kind, const char* alias,
                                          uint8_t& number) {
  if (schema == nullptr) schema = "";
  if (alias == nullptr) alias = "";
  const uint8_t block = CurrentQueryBlock();
  const char* exposed = alias[0] != '\0' ? alias : name;
  const TableSlot* twin = nullptr;
  for (int32_t i = 0; i < tableCount; ++i) {
    const TableSlot& slot = tableSlots[i];
    if (slot.block != block) continue;
    const char* theirs = slot.alias[0] != '\0' ? slot.alias : slot.name;
    if (slot.from_list != 0 && Same(theirs, exposed)) return kDuplicateTableAlias;
    if (twin == nullptr && SameTable(slot, schema, name, kind)) twin = &slot;
  }
  ObjectInfo* object = twin != nullptr ? twin->object : nullptr;
  TableSlot* slot = nullptr;
  if (int32_t code = NewSlot(*this, schema, name, kind, alias, slot); code != kOk) return code;
  slot->from_list = 1;
  if (twin != nullptr) {
    slot->object = object;
  } else if (int32_t code = FindObject(*this, *slot); code != kOk) {
    return code;
  }
  number = static_cast<uint8_t>(++tableCount);
  return kOk;
}

}  // namespace trelun
