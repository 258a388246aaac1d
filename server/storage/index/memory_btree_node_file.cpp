#include "server/storage/index/memory_btree_node_file.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "formats/row_block.h"

namespace trelun {

int32_t MemoryBTreeNodeFile::PinNode(uint32_t block, uint8_t load_mode, NodeGuard& guard) {
  uint8_t* data = file_.ConvertBlockNotoAddr(context_, nullptr, block, load_mode);
  // Key blocks and recycle-map blocks share the file's numbering: only a
  // block of a node's size is read as a node, so no read leaves it.
  if (data == nullptr || AsNode(data)->BlockSize != kBTreeNodeSize) return kBtreeNodeNumberInvalid;
  guard.data = data;
  guard.block = block;
  return kOk;
}

int32_t MemoryBTreeNodeFile::AllocBlock(uint32_t index_id, uint8_t /*level*/, uint32_t* block) {
  uint64_t entry_offset = 0;
  int32_t code = file_.AllocBlock(context_, nullptr, index_id, block, &entry_offset, kBTreeNodeSize, kBTreeNodeKind);
  if (code != kOk) return code;
  uint8_t* data = file_.ConvertBlockNotoAddr(context_, nullptr, *block, kBTreeNodeKind);
  if (data == nullptr) return kBtreeNodeNumberInvalid;
  std::memset(data + kCommonBlockHeaderSize, 0, kBTreeNodeSize - kCommonBlockHeaderSize);
  return kOk;
}

void MemoryBTreeNodeFile::AddModifiedBlock(uint8_t /*file_number*/, uint32_t /*block*/) {
  // The whole image is saved at once: a changed node makes the file
  // changed, else the save would skip it.
  StorageCallContext call;
  call.stamp = context_.stamp;
  file_.SetFileModified(call);
}

}  // namespace trelun
