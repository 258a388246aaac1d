// The two key classes of memory hash indexes: 64-bit integers, and text
// that hashes and compares as the system's equality does.
#include <cstring>

#include "core/maps/hash_key_to_bucket.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/compare/compare_predicates.h"
#include "core/values/compare/value_hash.h"
#include "formats/layout_field.h"
#include "server/storage/index/memory_hash_index.h"
#include "server/storage/index/memory_hash_layout.h"

namespace trelun {

// ---- Integers ----

int64_t CMemoryHashInt::KeyOf(const ValueCell& key) {
  return key.type == ValueType::Int ? int64_t{key.Int()} : key.Bigint();
}

void CMemoryHashInt::BuildNode(uint8_t* node, const ValueCell& key) const {
  LAYOUT_STORE(node, HashIntNode, key, KeyOf(key));
}

void CMemoryHashInt::ClearNode(uint8_t* node, int32_t) const { std::memset(node, 0, sizeof(HashIntNode)); }

uint32_t CMemoryHashInt::GetBucket(const ValueCell& key, uint32_t bucket_count) const {
  return bucket_count == 0 ? 0 : HashKeyToBucket(KeyOf(key), bucket_count);
}

ValueCell CMemoryHashInt::GetNodeKey(const uint8_t* node) const {
  return BigintCell(LAYOUT_LOAD(node, HashIntNode, key));
}

bool CMemoryHashInt::NodeKeyEquals(const uint8_t* node, const ValueCell& key) const {
  return LAYOUT_LOAD(node, HashIntNode, key) == KeyOf(key);
}

// ---- Text ----

namespace {

const char* NodeText(const uint8_t* node) { return reinterpret_cast<const char*>(node + sizeof(HashCharNodeHead)); }

}  // namespace

bool CMemoryHashChar::KeyFits(const ValueCell& key, int32_t node_size) const {
  return int64_t{key.length} + 1 + kHashCharNodeHead <= node_size;
}

void CMemoryHashChar::BuildNode(uint8_t* node, const ValueCell& key) const {
  LAYOUT_STORE(node, HashCharNodeHead, stored_length, static_cast<int32_t>(key.length + 1));
  uint8_t* text = node + sizeof(HashCharNodeHead);
  if (key.length != 0) std::memcpy(text, key.Text(), key.length);
  text[key.length] = 0;
}

void CMemoryHashChar::ClearNode(uint8_t* node, int32_t node_size) const {
  const int64_t stored = LAYOUT_LOAD(node, HashCharNodeHead, stored_length);
  std::memset(node, 0, static_cast<size_t>(std::min<int64_t>(node_size, kHashCharNodeHead + stored)));
}

uint32_t CMemoryHashChar::GetBucket(const ValueCell& key, uint32_t bucket_count) const {
  if (bucket_count == 0) return 0;
  uint64_t hash = kSeed;
  AddValueHash(key, hash, static_cast<int>(ValueType::Varchar) - 1);
  return HashKeyToBucket(static_cast<int64_t>(hash), bucket_count);
}

ValueCell CMemoryHashChar::GetNodeKey(const uint8_t* node) const {
  const int32_t stored = LAYOUT_LOAD(node, HashCharNodeHead, stored_length);
  ValueCell cell = BytesCell(ValueType::Varchar, NodeText(node), static_cast<uint32_t>(stored - 1));
  cell.collation = collation_;
  return cell;
}

namespace {

// Keys compare as MySQL pads text: trailing spaces do not count, as the
// hash leaves them out.
ValueCell WithoutTrailingSpaces(ValueCell cell) {
  if (!ValueCell::HoldsBuffer(cell.type) || cell.Text() == nullptr) return cell;
  while (cell.length > 0 && (cell.Text()[cell.length - 1] == ' ' || cell.Text()[cell.length - 1] == '\0')) {
    --cell.length;
  }
  return cell;
}

}  // namespace

bool CMemoryHashChar::NodeKeyEquals(const uint8_t* node, const ValueCell& key) const {
  return CompareEqual(WithoutTrailingSpaces(GetNodeKey(node)), WithoutTrailingSpaces(key)) != 0;
}

bool CMemoryHashChar::NodeSound(const uint8_t* node, int32_t node_size) const {
  const int64_t stored = LAYOUT_LOAD(node, HashCharNodeHead, stored_length);
  return stored >= 1 && kHashCharNodeHead + stored <= node_size;
}

}  // namespace trelun
