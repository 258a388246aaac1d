#include "server/storage/index/cached_meta_key_blocks.h"

#include "core/common/result_codes.h"
#include "server/storage/btree/index_block_head.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/index/cache_index_file.h"

namespace trelun {
namespace {

constexpr uint8_t kHeaderLoadMode = 4;
constexpr uint8_t kKeyBlockLoadMode = 5;

}  // namespace

CachedMetaKeyBlocks::CachedMetaKeyBlocks(CCacheIndexFile& file, const IndexFileContext& context, uint32_t index_id)
    : file_(file), context_(context), index_id_(index_id) {
  if (file_.GetMetaBlock(index_id, &header_) != kOk) header_ = 0;
}

CachedMetaKeyBlocks::~CachedMetaKeyBlocks() {
  for (Pinned& pinned : pinned_) (void)pinned.guard->Release(context_.session);  // always 0
}

uint8_t* CachedMetaKeyBlocks::Pin(uint32_t number, uint8_t load_mode) {
  for (const Pinned& pinned : pinned_) {
    if (pinned.number == number) return pinned.data;
  }
  auto guard = std::make_unique<CacheBlockGuard>(file_.cache());
  uint8_t* data = file_.ConvertBlockNotoAddr(context_, guard.get(), number, load_mode);
  if (data == nullptr) return nullptr;
  pinned_.push_back({number, data, std::move(guard)});
  return data;
}

uint8_t* CachedMetaKeyBlocks::HeaderBlock() {
  if (header_ == 0 || file_.GetBlockOwner(header_) != index_id_) return nullptr;
  return Pin(header_, kHeaderLoadMode);
}

uint8_t* CachedMetaKeyBlocks::KeyBlock(uint32_t number) {
  if (number == 0 || number == header_ || file_.GetBlockOwner(number) != index_id_) return nullptr;
  uint8_t* data = Pin(number, kKeyBlockLoadMode);
  if (data == nullptr) return nullptr;
  const IndexBlockHead* head = IndexHeadOf(data);
  if (head->BlockKind != kKeyStorageBlockKind || head->OwnerIndexId != index_id_ || head->BlockNumber != number) {
    return nullptr;
  }
  return data;
}

int32_t CachedMetaKeyBlocks::NewKeyBlock(uint32_t* number, uint8_t** data) {
  *number = 0;
  *data = nullptr;
  auto guard = std::make_unique<CacheBlockGuard>(file_.cache());
  uint64_t number64 = 0;
  const int32_t rc =
      file_.AllocBlock(context_, guard.get(), index_id_, number, &number64, kIndexBlockSize, kAllocKeyBlock);
  if (rc != kOk) return rc;
  uint8_t* fresh = file_.ConvertBlockNotoAddr(context_, guard.get(), *number, kKeyBlockLoadMode);
  if (fresh == nullptr) return kBtreeNodeNumberInvalid;
  InitKeyBlock(fresh, index_id_);
  (void)file_.MarkKeyBlockChanged(context_, fresh);  // a failed registration is the change list's
  pinned_.push_back({*number, fresh, std::move(guard)});
  *data = fresh;
  return kOk;
}

void CachedMetaKeyBlocks::BlockChanged(uint8_t* data) {
  if (data != nullptr) (void)file_.MarkKeyBlockChanged(context_, data);  // a failed registration is the list's
}

}  // namespace trelun
