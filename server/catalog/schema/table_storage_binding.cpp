/*
 * Points a table's descriptor at its storage objects and clears those pointers again, without
 * creating or freeing the objects.
 */
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/schema_files.h"

namespace trelun {

void AttachStorage(ObjectInfo& table, const CreatedTableStorage& storage, uint8_t file_type) {
  table.m_pObjectManage = storage.object_manage;
  table.m_pDataFile = storage.data_file;
  table.m_pFileEntry = storage.file_entry;
  table.m_pRowCount = storage.row_count;
  table.m_pAutoIncrement = storage.auto_increment;
  table.m_nFileType = file_type;
}

void DetachStorage(ObjectInfo& table, const void* object_manage) {
  // A table that has since been bound to other storage keeps it; the file type survives a detach.
  if (table.m_pObjectManage != object_manage) return;
  AttachStorage(table, CreatedTableStorage{}, table.m_nFileType);
}

}  // namespace trelun
