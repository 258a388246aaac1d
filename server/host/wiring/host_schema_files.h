#pragma once
// What schema management asks of the running server: the data and index
// files over the system manager's file entries (a cached table file or a
// memory data file makes, empties and drops a table's directory entry; a
// cached index file, a memory B-tree file or a memory hash file a key's
// entry, and takes the key's descriptor when the dictionary registers it;
// other kinds of file cannot take a new table or key, 118), and the forced
// save a DDL statement answers after.
#include <cstdint>

#include "server/catalog/dictionary/dictionary_hooks.h"
#include "server/catalog/schema/schema_files.h"

namespace trelun {

class CMemoryFile;
class CSystemManage;
class CatalogObjectBinder;
class HostCachedTableParts;
class IStampSource;
class ServerProgress;
struct QuoltFileEntry;

class HostSchemaFiles final : public SchemaFileTable, public IndexFileTable {
 public:
  // Bound once the system manager and the cached table parts are made.
  void Bind(CSystemManage* manage, HostCachedTableParts* tables, IStampSource* stamps,
            CatalogObjectBinder* binder) {
    manage_ = manage;
    tables_ = tables;
    stamps_ = stamps;
    binder_ = binder;
  }
  void Unbind() {
    Bind(nullptr, nullptr, nullptr, nullptr);
    progress_ = nullptr;
  }
  // Where key builds report their progress.
  void BindProgress(ServerProgress* progress) { progress_ = progress; }

  uint8_t FileType(uint8_t slot) override;
  [[nodiscard]] int32_t FindFileByName(const char* name, uint8_t* slot) override;
  [[nodiscard]] int32_t CheckFile(uint8_t slot) override;
  [[nodiscard]] int32_t CreateObject(uint8_t slot, int32_t object_id, uint8_t kind, int64_t auto_increment,
                                     ObjectInfo& table, CreatedTableStorage* made) override;
  [[nodiscard]] int32_t CreateIndex(uint8_t slot, int32_t index_id, uint8_t part_count,
                                    const uint8_t* types) override;
  [[nodiscard]] int32_t CreateHashIndex(uint8_t slot, int32_t index_id, int32_t key_size) override;
  [[nodiscard]] int32_t DropObject(uint8_t slot, int32_t object_id, ObjectInfo& table) override;
  [[nodiscard]] int32_t DropIndex(uint8_t slot, int32_t index_id, SessionTransaction* session) override;
  // TRUNCATE: the table's blocks and the key's entries emptied in their
  // cached files, the objects kept.
  [[nodiscard]] int32_t TruncateObject(uint8_t slot, int32_t object_id, ObjectInfo& table) override;
  [[nodiscard]] int32_t TruncateIndex(uint8_t slot, int32_t index_id, SessionTransaction* session) override;
  // The new key filled from the rows of a cached table's file
  // (host_index_build.cpp); a table of another file: 118.
  [[nodiscard]] int32_t BuildIndex(ObjectInfo& table, IndexInfo& index, const IndexBuildCall& call) override;
  // A rebuild of a key under a second entry, and the switch to it: keys of
  // cached index files, and of memory B-tree files whose keys lie whole in
  // the tree; other keys of the memory files: kUnderDevelopment.
  [[nodiscard]] int32_t BuildSpareIndex(ObjectInfo& table, IndexInfo& index, int32_t spare_id,
                                        const IndexBuildCall& call) override;
  [[nodiscard]] int32_t TakeOverIndex(uint8_t slot, int32_t index_id, int32_t spare_id) override;
  // Drops a rebuild's spare entry, whose tree only its stand-in `spare`
  // describes.
  [[nodiscard]] int32_t DropSpareIndex(uint8_t slot, IndexInfo& spare);

  [[nodiscard]] int32_t AttachIndex(uint8_t file_no, IndexInfo* index) override;

 private:
  // Why an entry cannot take an object (CheckFile's codes), or kOk.
  static int32_t OpenEntry(const QuoltFileEntry* entry);
  // Runs `use` on the open entry of `slot` under the registry's lock: its
  // result, or why the entry is not open.
  template <typename Use>
  int32_t WithOpenEntry(uint8_t slot, Use use);
  int64_t Stamp();
  // A memory data file's entry for a new table, its manager made by the
  // binder for the descriptor being created.
  [[nodiscard]] int32_t CreateMemoryObject(CMemoryFile& file, int32_t object_id, uint8_t kind,
                                           int64_t auto_increment, ObjectInfo& table, CreatedTableStorage* made);

  CSystemManage* manage_ = nullptr;
  CatalogObjectBinder* binder_ = nullptr;
  HostCachedTableParts* tables_ = nullptr;
  IStampSource* stamps_ = nullptr;
  ServerProgress* progress_ = nullptr;
};

// The part types of a B-tree key's file entry, as the key's descriptor
// gives them (a part on the JSON column typed 0, the row's DataID last):
// the part count, 0 when the descriptor has none or too many.
uint8_t IndexEntryTypes(const IndexInfo& index, uint8_t* types);

class HostSystemFileSave final : public SystemFileSave {
 public:
  void Bind(CSystemManage* manage) { manage_ = manage; }
  [[nodiscard]] int32_t SaveSystemFile() override;

 private:
  CSystemManage* manage_ = nullptr;
};

}  // namespace trelun
