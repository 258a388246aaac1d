/*
 * Marks a table's data file changed under a new stamp when its counter moves, and refuses to read
 * an index's largest key.
 */
#include "server/storage/cache/data_file_auto_increment.h"

#include "formats/memory_file_results.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/memfile/memory_file_seams.h"
#include "server/storage/memfile/virtual_memory_file.h"

namespace trelun {

int32_t DataFileAutoIncrement::GetMaxKey(const IndexInfo&, ValueCell*) { return kOperationNotSupported; }

void DataFileAutoIncrement::SetFileModified(ObjectInfo& object) {
  auto* file = static_cast<IVirtualMemoryFile*>(object.m_pDataFile);
  // A table without a data file has nothing to mark.
  if (file == nullptr) return;
  // Without a stamp source the mark carries stamp 0.
  const int64_t stamp = stamps_ != nullptr ? stamps_->NewStamp() : 0;
  file->SetFileModified(StorageCallContext{stamp, nullptr, nullptr});
}

}  // namespace trelun
