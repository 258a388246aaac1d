#pragma once
// Opening the data files the system data load and the file commands name:
// a memory data file (type 2) as a CMemoryFile, a memory B-tree index file
// (type 3) as a CMemoryBTreeFile and a memory hash index file (type 4) as a
// CMemoryHashFile over the region the persistence service loaded, a cached
// table file (type 10) over its header chain in the buffer cache; every
// other type answers kMemoryFileTypeNotSupported until its file class is built. Also the
// catalogue's question which open file holds an object.
#include <memory>

#include "server/catalog/dictionary/catalog_file_hooks.h"
#include "server/host/wiring/cached_table_opener.h"
#include "server/host/wiring/cached_index_opener.h"
#include "server/host/wiring/opened_memory_btree_file.h"
#include "server/host/wiring/opened_memory_hash_file.h"
#include "server/storage/memfile/memory_file.h"
#include "server/system/data_file_registry.h"
#include "server/system/system_seams.h"

namespace trelun {

// A memory data file as the system manager holds it.
class OpenedMemoryFile final : public OpenedDataFile {
 public:
  explicit OpenedMemoryFile(MemoryFileServices services) : file_(services) {}
  ~OpenedMemoryFile() override;
  uint8_t* Header() const override { return file_.GetFileHeader(); }
  [[nodiscard]] int32_t CopyHeader(std::span<std::byte> area) override;
  [[nodiscard]] int32_t Close() override;
  CMemoryFile& file() { return file_; }

 private:
  CMemoryFile file_;
};

class MemoryFileOpener final : public DataFileSeam {
 public:
  explicit MemoryFileOpener(MemoryFileServices services) : services_(services) {}
  // What cached table files are opened with; none: type 10 answers kMemoryFileTypeNotSupported.
  void SetCachedTables(HostCachedTableParts* tables) { tables_ = tables; }
  [[nodiscard]] int32_t Open(uint8_t file_number, uint8_t file_type, const std::string& path,
                             const std::string& mapping_name, std::unique_ptr<OpenedDataFile>* file) override;
  [[nodiscard]] int32_t PrepareCachedFile(uint8_t file_number, uint8_t file_type, int32_t max_objects) override;
  void ReleaseCachedFile(uint8_t file_number, uint8_t file_type) override;
  // Cached index files open through it once the system manager exists.
  CachedIndexFileOpener& cached_index() { return cached_index_; }

 private:
  MemoryFileServices services_;
  HostCachedTableParts* tables_ = nullptr;
  CachedIndexFileOpener cached_index_;
};

// Which open data file holds a table or index, from the system manager's
// file entries.
class RegistryFileTable final : public CatalogFileTable {
 public:
  // The registry is bound once the system manager that owns it is made.
  void Bind(DataFileRegistry* files) { files_ = files; }
  bool HoldsObject(uint8_t file_no, int32_t id) override;
  bool IsOpen(uint8_t file_no) override;

 private:
  DataFileRegistry* files_ = nullptr;
};

}  // namespace trelun
