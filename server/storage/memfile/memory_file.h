#pragma once
// CMemoryFile: the server's handler of one open memory data file. The
// persistence service creates the mapping and fills it from disk; the file
// object opens it by name, checks every stored number that it will follow
// (a damaged image gives 6 and leaves nothing mapped or bound), and from
// then on reaches blocks through its page and block maps. The file lock
// guards chains, counters and the directory; SetFileModified and the
// block-map lookups take no lock.
#include <cstddef>
#include <cstdint>

#include "core/maps/map_ptr.h"
#include "formats/memory_file_walk.h"
#include "platform/shared_memory.h"
#include "server/storage/memfile/base_data_file.h"
#include "server/storage/memfile/block_allocation.h"
#include "server/storage/memfile/memory_file_seams.h"

namespace trelun {

class CMemoryFile : public CBaseMemoryDataFile {
 public:
  explicit CMemoryFile(MemoryFileServices services) : services_(services) {}
  ~CMemoryFile() override;

  int32_t Open(const MemoryFileRecord& record) override;
  // Releases the block objects, both maps, the bindings and the mapping.
  // The owner deletes the object.
  int32_t Close() override;
  int32_t SetFileAddr(uint8_t* base, size_t size) override;

  // Both give every block of the object's chains (its companion's too) to
  // the recycle chain; a drop frees its directory entries, an emptying
  // keeps them with empty chains and row counters 0. 0 (also for an object
  // the file does not hold); 6 for a damaged chain, nothing changed.     // 3, 4
  int32_t DropObject(const Context& context, int32_t object_id) override;
  int32_t TruncateObject(const Context& context, int32_t object_id) override;
  int32_t GetFileUsage(const Context& context, FileUsage* usage) override;
  uint8_t* GetFileHeader() const override { return header_; }
  int32_t CopyHeaderForSave(CoreSessionContext* session, uint8_t* buffer, int64_t size) override;
  void SetFileModified(const Context& context) override;
  int32_t DropAllObjects(const Context&) override { return kOperationNotSupported; }
  int32_t GetBlockAddress(uint32_t block_number, uint8_t** address) override;
  uint8_t GetFileNumber() const override;
  uint8_t GetFileType() const override { return kMemoryDataFileType; }
  // The object's blocks on both chains, those on its empty-block chain and
  // their bytes; a graph object (kind 2) counts its companion entry too.
  // 0; 1023 without the entry; 6 for a damaged chain.                    // 20
  int32_t GetObjectBlockCounts(const Context& context, int32_t object_id, uint8_t kind, int32_t* blocks,
                               int32_t* empty_blocks, int64_t* bytes) override;
  int32_t HasObject(int32_t object_id) override;
  int32_t GetRowLockState(const Context& context, DataID id, uint8_t* state, int64_t* stamp) override;

  CMemoryBlock* GetBlockByDataID(DataID id) const override;
  CMemoryBlock* GetBlock(uint32_t block_number) const override;
  int32_t GetBlockSize(uint32_t block_number, int32_t* size) override;
  int32_t FindObjectEntry(int32_t object_id, uint8_t kind, int64_t** row_counter, int64_t** second_counter,
                          uint8_t** entry) override;
  // A spare block of `size` bytes, given to no object: the first reusable
  // recycled block of that size, else a new one from free space (its
  // header written fresh). 0; 1000 when the file is full and nothing on the
  // recycle chain becomes reusable within the request's wait; 18 when the
  // system stops; 4, 25, 1025, 6, 3.                                       // 62
  int32_t AllocBlockOfSize(const Context& context, int32_t size, BlockAllocation* request) override;

  bool is_open() const { return base_ != nullptr; }
  MemoryImage image() const { return {base_, size_}; }
  // The address of map page n (from 1), or null.
  uint8_t* GetMapPage(int32_t page_number) const;

 private:
  int32_t LoadExistingImage();
  int32_t RegisterBlock(const MappedBlock& block);
  int32_t BindDirectory();
  void Release();
  // Allocation steps, file lock held.
  int32_t TakeSpareBlock(int64_t stamp, int32_t size, BlockAllocation* request, bool* full);
  // Block n of `size` bytes at the allocation mark with its map page (and
  // the next page once its page is full): 0, 1, 3, 4, 25, 1000.
  int32_t TakeNewBlock(int64_t stamp, int32_t size, int32_t n, CMemoryBlock** block, int64_t* entry);
  int32_t EnsureMapPage(int64_t stamp, int32_t page_number);
  int32_t ReleaseObjectBlocks(const Context& context, int32_t object_id, bool keep_entries);
  // Adds one directory entry's chains to the counts (file lock held).
  int32_t CountEntryBlocks(const uint8_t* entry, int32_t* blocks, int32_t* empty_blocks, int64_t* bytes) const;

  MemoryFileServices services_;
  platform::SharedMemory mapping_;
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  uint8_t* header_ = nullptr;
  CMapPtr page_map_;
  CMapPtr block_map_;
  int32_t highest_directory_index_ = -1;
  // The header's file number, fixed while the file is open. Every DataID
  // lookup compares it; read from the image it would share a cache line
  // with the file's newest-change stamp, which every writer raises.
  uint8_t file_number_ = 0;
};

}  // namespace trelun
