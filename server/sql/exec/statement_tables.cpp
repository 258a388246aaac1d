/*
 * Finds the catalogue object behind a table number, first among the context's slots and then by id
 * in the dictionary, where a relation may be reached through its companion.
 */
#include "server/sql/exec/statement_tables.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/object_kind.h"
#include "server/system/execute_context.h"

namespace trelun {

namespace {

constexpr auto kRelation = static_cast<uint8_t>(ObjectKind::GraphRelation);
constexpr auto kNode = static_cast<uint8_t>(ObjectKind::GraphNode);

}  // namespace

int32_t ResolveCompanionObject(uint8_t kind, ObjectInfo*& object) {
  if (object == nullptr) return kNullArgument;
  if (kind == kRelation) {
    if (object->m_nObjectType == kRelation) return kOk;
    ObjectInfo* companion = object->m_pCompanion;
    if (companion == nullptr || companion->m_nObjectType != kRelation) return kNullArgument;
    object = companion;
    return kOk;
  }
  if (kind == kNode) return object->m_nObjectType == kNode ? kOk : kNullArgument;
  return kOk;
}

int32_t GetTableObject(const CExecuteContext& context, const CDictionaryManage* dictionary, uint8_t number,
                       int32_t id, uint8_t kind, ObjectInfo*& object) {
  object = nullptr;
  // Slots count from 1: with three of them, numbers 1 to 3 are looked up here and 0 goes to the
  // dictionary.
  if (context.slot_objects != nullptr && number >= 1 && number < context.table_slot_count + 1) {
    ObjectInfo* slot = context.slot_objects[number];
    // Id and kind must both match. A slot whose object is of another kind than the relation asked
    // for falls through to the dictionary, where the companion is followed.
    if (slot != nullptr && slot->m_nObjectID == id && slot->m_nObjectType == kind) {
      object = slot;
      return kOk;
    }
  }
  if (dictionary == nullptr) return kNullArgument;
  ObjectInfo* found = dictionary->FindObjectByID(id);
  if (found == nullptr) return kNullArgument;
  // Only a relation is looked through; any other kind is the object found.
  if (kind == kRelation) {
    // Works on the local pointer, so the caller's object stays null on failure.
    if (int32_t code = ResolveCompanionObject(kind, found); code != kOk) return code;
  }
  object = found;
  return kOk;
}

}  // namespace trelun
