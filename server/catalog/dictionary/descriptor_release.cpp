/*
 * Takes an object descriptor apart: DestroyObjectInfo releases the parts one by one and then runs
 * the destructor, and ReleaseObjectDescriptor frees the memory as well. Parts laid out by other
 * layers go through the function pointers in g_releases, which SetDescriptorReleases replaces;
 * views and check lists fall back to a release known here when none is registered. Null parts are
 * skipped.
 */
#include "server/catalog/dictionary/descriptor_release.h"

#include <atomic>
#include <cstdlib>

#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/dictionary/view_definition.h"

namespace trelun {
namespace {

// Foreign-key entries are the catalogue's own (calloc'd by the load and
// by DDL): their release is known here.
void FreeForeignKeyNode(void* entry) { std::free(entry); }
DescriptorReleases g_releases{.foreign_key = &FreeForeignKeyNode};

// Calls release(part) when both exist and clears the pointer; a part
// without a registered release is kept.
template <typename T>
void ReleasePart(T*& part, RetireFunction release) {
  if (part == nullptr || release == nullptr) return;
  release(part);
  part = nullptr;
}

void ReleaseForeignKeys(ForeignKeyInfo*& list, RetireFunction release) {
  if (release == nullptr) return;
  while (list != nullptr) {
    // Read before the release, which may free the node.
    ForeignKeyInfo* next = list->m_pNext;
    release(list);
    list = next;
  }
}

}  // namespace

void FreeCheckList(CheckConstraintInfo* list) {
  while (list != nullptr) {
    CheckConstraintInfo* next = list->m_pNext;
    std::free(list);
    list = next;
  }
}

// Replaces the whole set, the default foreign-key release included: to change one entry, start
// from a copy of GetDescriptorReleases().
void SetDescriptorReleases(const DescriptorReleases& releases) { g_releases = releases; }
const DescriptorReleases& GetDescriptorReleases() { return g_releases; }

void DestroyObjectInfo(ObjectInfo* object) {
  if (object == nullptr) return;
  std::free(object->m_pFieldInfo);
  object->m_pFieldInfo = nullptr;
  std::free(object->m_pTransSlots);
  object->m_pTransSlots = nullptr;
  ReleasePart(object->m_pObjectManage, g_releases.object_manage);
  // With no release registered the view is freed here and its pointer cleared, so the ReleasePart
  // below finds null and does nothing. m_pChecks follows the same pattern.
  if (g_releases.view == nullptr) {
    FreeViewDefinition(object->m_pView);
    object->m_pView = nullptr;
  }
  ReleasePart(object->m_pView, g_releases.view);
  if (object->m_pTableSchema != nullptr) DestroyTableSchema(object->m_pTableSchema, object->m_nFieldArraySize);
  object->m_pTableSchema = nullptr;
  ReleaseForeignKeys(object->m_pForeignKeys, g_releases.foreign_key);
  ReleaseForeignKeys(object->m_pReferencedBy, g_releases.foreign_key);
  if (g_releases.checks == nullptr) {
    FreeCheckList(object->m_pChecks);
    object->m_pChecks = nullptr;
  }
  ReleasePart(object->m_pChecks, g_releases.checks);
  ReleasePart(object->m_pStatistics, g_releases.statistics);
  // The lock pairs and the column-name map go with the members.
  object->~ObjectInfo();
}

void ReleaseObjectDescriptor(void* object) {
  DestroyObjectInfo(static_cast<ObjectInfo*>(object));
  // free, not delete: DestroyObjectInfo has already run the destructor, and a delete would run it
  // twice.
  std::free(object);
}

void ReleaseIndexDescriptor(void* index) { DestroyIndexInfo(static_cast<IndexInfo*>(index)); }

}  // namespace trelun
