#pragma once
// A memory hash index file over a zero-filled image in ordinary memory,
// with the requests of its key operations and white-box reads of an
// index's tables.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "formats/layout_field.h"
#include "server/storage/index/memory_hash_file.h"
#include "server/storage/index/memory_hash_layout.h"
#include "server/storage/tests/support/cached_index_key_services.h"
#include "server/storage/tests/support/memory_btree_rig.h"

namespace trelun::storage::testing {

inline ValueCell TextKey(const std::string& text, uint8_t collation = 0) {
  ValueCell cell = BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
  cell.collation = collation;
  return cell;
}

struct HashRig {
  explicit HashRig(size_t size = 64 << 20, bool with_keys = false) : image(size) {
    services.stamps = &stamps;
    services.descriptors = &descriptors;
    services.space = &space;
    if (with_keys) services.keys = &keys;
    file = std::make_unique<CMemoryHashFile>(services);
    opened = file->SetFileAddr(image.base(), image.size());
  }
  // Opens the same image again in a new file object (a restart).
  int32_t Reopen() {
    file = std::make_unique<CMemoryHashFile>(services);
    return file->SetFileAddr(image.base(), image.size());
  }

  IndexSearchState Request(uint32_t index_id, uint8_t kind, const ValueCell& key, DataID row, bool unique = false,
                           int32_t characters = 10) {
    IndexSearchState request;
    request.index_id = index_id;
    request.key_kind = kind;
    request.unique = unique ? 1 : 0;
    request.data_id = row;
    request.part_count = 1;
    request.parts[0].declared_length = characters;
    request.parts[0].low = key;
    return request;
  }
  IndexFileContext Context() { return StampContext(stamp.fetch_add(1) + 1); }
  int32_t InsertInt(uint32_t index_id, int64_t key, DataID row, bool unique = false) {
    IndexSearchState request = Request(index_id, kHashBigintKind, BigintCell(key), row, unique);
    return file->InsertIndex(Context(), request);
  }
  int32_t DeleteInt(uint32_t index_id, int64_t key, DataID row) {
    IndexSearchState request = Request(index_id, kHashBigintKind, BigintCell(key), row);
    return file->DeleteIndex(Context(), request);
  }
  std::vector<DataID> FindInt(uint32_t index_id, int64_t key) {
    std::vector<DataID> rows;
    const IndexSearchState request = Request(index_id, kHashBigintKind, BigintCell(key), 0);
    last = file->FindKey(Context(), request, &rows);
    return rows;
  }
  int32_t InsertText(uint32_t index_id, const std::string& key, DataID row, bool unique = false,
                     uint8_t collation = 0, int32_t characters = 10) {
    IndexSearchState request = Request(index_id, kHashCharKind, TextKey(key, collation), row, unique, characters);
    return file->InsertIndex(Context(), request);
  }
  std::vector<DataID> FindText(uint32_t index_id, const std::string& key, uint8_t collation = 0) {
    std::vector<DataID> rows;
    const IndexSearchState request = Request(index_id, kHashCharKind, TextKey(key, collation), 0);
    last = file->FindKey(Context(), request, &rows);
    return rows;
  }

  // Lookups of one thread, with their own stamps and result rows.
  struct Lookup {
    explicit Lookup(HashRig& rig) : rig(rig) {}
    const std::vector<DataID>& Int(uint32_t index_id, int64_t key) {
      const IndexSearchState request = rig.Request(index_id, kHashBigintKind, BigintCell(key), 0);
      code = rig.file->FindKey(StampContext(1), request, &rows);
      return rows;
    }
    HashRig& rig;
    std::vector<DataID> rows;
    int32_t code = 0;
  };

  // The index's current table, and the one a growth moves into (or null).
  uint8_t* Table(uint32_t index_id) {
    uint32_t block = 0;
    if (file->GetRootBlock(&block, index_id) != kOk || block == 0) return nullptr;
    return image.base() + file->BlockOffset(block);
  }
  uint8_t* NewTable(uint32_t index_id) {
    uint8_t* table = Table(index_id);
    const int64_t offset = table != nullptr ? LAYOUT_LOAD(table, HashTableHead, new_table) : 0;
    return offset != 0 ? image.base() + offset : nullptr;
  }
  static const uint8_t* Bucket(const uint8_t* table, uint32_t bucket) {
    return table + HashBucketOffset(0, bucket);
  }
  static int32_t BucketNodes(const uint8_t* table, uint32_t bucket) {
    return LAYOUT_LOAD(Bucket(table, bucket), HashBucket, count);
  }
  int32_t Check(uint32_t index_id, uint8_t kind, uint32_t* bad = nullptr) {
    IndexInfo index{};
    index.m_nIndexID = static_cast<int32_t>(index_id);
    index.m_nIndexType = kind;
    uint32_t nodes = 0;
    uint32_t named = 0;
    const int32_t code = file->CheckIndexTree(Context(), &index, &nodes, &named);
    if (bad != nullptr) *bad = named;
    return code;
  }

  ZeroImage image;
  FakeStamps stamps;
  BorrowedDescriptors descriptors;
  FakeSpace space;
  FakeKeyServices keys;
  MemoryHashFileServices services;
  std::unique_ptr<CMemoryHashFile> file;
  int32_t opened = -1;
  int32_t last = 0;
  std::atomic<int64_t> stamp{5000};
};

}  // namespace trelun::storage::testing
