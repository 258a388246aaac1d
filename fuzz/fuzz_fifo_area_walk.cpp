// Damages a small FIFO area of the block cache holding a wrapped ring of
// pieces (some changed, one pinned, one skipped) and runs every walk of the
// ring over it: the start's re-attach, the search for room, the listing of
// changed pieces, and carving. None may crash, loop, or name memory outside
// the area. The input is a list of patches of 6 bytes: a 16-bit offset in
// the area and a 32-bit value stored there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/row_block.h"
#include "server/storage/cache/cache_fifo_manage.h"
#include "server/storage/cache/cache_seams.h"

namespace {

using namespace trelun;
using formats::FifoPiece;

constexpr int64_t kAreaSize = 60000;

std::vector<std::byte>* area_bytes = nullptr;

void InsideOrDie(const void* at, int64_t length) {
  const auto* p = static_cast<const std::byte*>(at);
  if (p < area_bytes->data() + formats::kFifoHeaderSize || p + length > area_bytes->data() + area_bytes->size()) {
    std::abort();
  }
}

struct Files final : ICachedFiles {
  CachedFileStanding Standing(uint8_t file, uint8_t* kind) override {
    *kind = kCachedTableFileKind;
    return file == 3 ? CachedFileStanding::kNoObject : CachedFileStanding::kOpen;
  }
  int32_t ReleaseCachedBlock(uint8_t, uint32_t, CacheBlockEntry*, uint16_t) override { return kOk; }
  int32_t AttachCacheBlock(uint8_t, uint32_t, CacheBlockEntry*, uint8_t*, CachedBlockDescriptor** d) override {
    *d = nullptr;
    return kAttachedBefore;
  }
  int32_t ReleaseCachedPiece(uint8_t, uint32_t block, const void* piece, uint16_t) override {
    InsideOrDie(piece, formats::kFifoPieceHeadSize);
    return block % 3 == 0 ? kCacheInUse : kOk;
  }
  int32_t AttachCachePiece(uint8_t, uint32_t, void* piece, uint8_t* image, CachedBlockDescriptor** d) override {
    *d = nullptr;
    InsideOrDie(piece, formats::kFifoPieceHeadSize);
    const auto* head = reinterpret_cast<const BlockHeader*>(image);
    InsideOrDie(image, head->BlockSize);
    return kAttachedNow;
  }
  void QueueBlockFlush(SessionTransaction*, uint8_t, uint32_t, int64_t) override {}
  void RequeueBlockFlush(SessionTransaction*, uint8_t, uint32_t) override {}
};

FifoPiece* Carve(CCacheFifoManage& fifo, Files& files, uint32_t block, int32_t size, bool changed) {
  FifoPin pin;
  if (fifo.AllocFifoPiece(&files, nullptr, 1, block, size, &pin, false, 0) != kOk) return nullptr;
  auto* image = reinterpret_cast<BlockHeader*>(CCacheFifoManage::ImageOf(pin.piece));
  std::memset(image, 0, sizeof(BlockHeader));
  std::memcpy(image->Tag, "QKDB", 4);
  image->FileNumber = 1;
  image->BlockNumber = block;
  image->BlockSize = size;
  image->Dirty = changed ? 1 : 0;
  fifo.Unpin(pin.piece, 1, block);
  return pin.piece;
}

// A ring that has wrapped, with a filler at the end, a changed piece and a
// pinned one that the scan skipped.
std::vector<std::byte> Pristine(Files& files) {
  std::vector<std::byte> bytes(static_cast<size_t>(kAreaSize));
  area_bytes = &bytes;
  CCacheFifoManage fifo;
  fifo.InitFifo(bytes.data(), kAreaSize, 0);
  for (uint32_t block = 1; block <= 9; ++block) {
    FifoPiece* piece = Carve(fifo, files, block, 8000 + static_cast<int32_t>(block % 4) * 1000, block % 2 == 0);
    if (piece != nullptr && block == 7) ++piece->Pins;
  }
  return bytes;
}

void Walk(CCacheFifoManage& fifo, Files& files) {
  FifoBlockList list;
  (void)fifo.PushDirtyPieces(nullptr, &files, nullptr, &list);
  int64_t resume = 0;
  for (int i = 0; i < 4; ++i) {
    fifo.ListChangedPieces(&list, &resume);
    if (resume == 0) break;
  }
  for (uint32_t block = 20; block < 24; ++block) {
    FifoPin pin;
    if (fifo.AllocFifoPiece(&files, nullptr, 2, block, 6000, &pin, false, 0) != kOk) continue;
    InsideOrDie(pin.piece, formats::kFifoPieceHeadSize + 6000);
    fifo.Unpin(pin.piece, 2, block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Files files;
  static const std::vector<std::byte> pristine = Pristine(files);
  std::vector<std::byte> bytes = pristine;
  area_bytes = &bytes;
  for (size_t at = 0; at + 6 <= size; at += 6) {
    const size_t offset = (data[at] | (data[at + 1] << 8)) % static_cast<size_t>(kAreaSize - 3);
    std::memcpy(bytes.data() + offset, data + at + 2, 4);
  }
  CCacheFifoManage fifo;
  fifo.InitFifo(bytes.data(), kAreaSize, 0);
  if (!fifo.has_area()) std::abort();
  (void)fifo.ReInitFifo(nullptr, &files);
  Walk(fifo, files);
  return 0;
}
