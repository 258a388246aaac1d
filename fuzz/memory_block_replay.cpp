// Replays recorded block choices (AllocBlock) over a memory data file
// image: the records are arbitrary, the image is damaged with patches.
// Nothing may read or write outside the mapping, and after every replay
// each block lies on at most one chain (the table's two and the recycle
// chain), as checked walks of the image show.
//
// Input: one byte for the record count (mod 8), then 12 bytes a record
// (block number u16, size u16 x 16, state, round, new block number u16,
// kind, flags: bit 0 compaction, bit 1 the block's own size), then the
// patches of support/memory_image_patches.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "formats/layout_field.h"
#include "formats/row_block.h"
#include "formats/tests/support/memory_image_builder.h"
#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "support/dropped_log.h"
#include "support/fuzz_check.h"
#include "support/memory_image_patches.h"

namespace {

using namespace trelun;
using formats::testing::TestMemoryImage;

constexpr size_t kImageSize = 2 << 20;
constexpr int32_t kBlocks = 6;
constexpr int32_t kObject = 7;
constexpr size_t kRecordBytes = 12;

struct Stamps : IStampSource {
  int64_t NewStamp() override { return 1000; }
};

// Makes the table's manager for directory entry 0.
struct Binder : IObjectBinder {
  TableLockFields fields;
  std::unique_ptr<CObjectManage> manager;
  int32_t BindEntry(const DirectoryBinding& binding, bool* known) override {
    *known = binding.object_id == kObject && manager == nullptr;
    if (!*known) return kOk;
    manager = std::make_unique<CObjectManage>(TableLockView{&fields, kObject, "t", 1}, TableLockServices{});
    return manager->InitData(binding.base, static_cast<int64_t>(binding.size),
                             reinterpret_cast<ObjectDirectoryEntry*>(binding.entry), binding.file_lock,
                             binding.file->GetFileNumber());
  }
  void UnbindFile(IVirtualMemoryFile*) override { manager.reset(); }
  IVirtualObjectManage* ManagerOf(IVirtualMemoryFile*, int32_t object_id, uint8_t) override {
    return object_id == kObject ? manager.get() : nullptr;
  }
};

// Six blocks of two sizes: 1 and 4 are the table's, 2, 5, 3 and 6 are
// recycled (changed at stamps 64 to 384).
const TestMemoryImage& Pristine() {
  static TestMemoryImage* image = [] {
    auto* built = new TestMemoryImage(kImageSize);
    built->Initialise();
    for (int32_t n = 1; n <= kBlocks; ++n) {
      built->AddBlock(n % 2 == 0 ? 8192 : 4096);
      uint8_t* block = built->base() + built->BlockOffset(n);
      LAYOUT_STORE(block, BlockHeader, ChangeStamp, int64_t{64} * n);
      LAYOUT_STORE(block, BlockHeader, ObjectId, static_cast<uint32_t>(kObject));
    }
    int64_t head = 0;
    built->Chain({2, 5, 3, 6}, &head);
    LAYOUT_STORE(built->base(), MemoryFileHeader, recycle_chain_head, head);
    int64_t table = 0;
    built->Chain({4, 1}, &table);
    uint8_t* entry = built->base() + DirectoryEntryOffset(0);
    LAYOUT_STORE(entry, ObjectDirectoryEntry, object_id, kObject);
    LAYOUT_STORE(entry, ObjectDirectoryEntry, kind, uint8_t{1});
    LAYOUT_STORE(entry, ObjectDirectoryEntry, empty_chain, table);
    LAYOUT_STORE(built->base(), MemoryFileHeader, object_count, 1);
    return built;
  }();
  return *image;
}

uint16_t U16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

// Whether every block number on the image's chains is there at most once
// (true also when a chain is broken: nothing to judge).
bool ChainsHoldEachBlockOnce(const CMemoryFile& file, const uint8_t* entry) {
  std::set<int32_t> seen;
  bool twice = false;
  auto visit = [&](const MappedBlock& block) { twice = twice || !seen.insert(block.block_number).second; };
  const MemoryImage image = file.image();
  for (int64_t head : {LAYOUT_LOAD(entry, ObjectDirectoryEntry, full_chain),
                       LAYOUT_LOAD(entry, ObjectDirectoryEntry, empty_chain),
                       LAYOUT_LOAD(image.base, MemoryFileHeader, recycle_chain_head)}) {
    if (WalkMapChain(image, head, visit) != kOk) return true;  // a chain the patches broke
  }
  return !twice;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::DropTraceMessages();
  if (size == 0) return 0;
  const size_t records = std::min<size_t>(data[0] % 8, (size - 1) / kRecordBytes);
  const uint8_t* record_bytes = data + 1;
  const size_t used = 1 + records * kRecordBytes;
  const TestMemoryImage& pristine = Pristine();
  std::unique_ptr<uint8_t[]> work(new uint8_t[kImageSize]);
  fuzz::ApplyPatches(pristine, kBlocks, work.get(), data + used, size - used);
  Stamps stamps;
  Binder binder;
  CMemoryFile file(MemoryFileServices{&stamps, &binder, nullptr, nullptr});
  if (file.SetFileAddr(work.get(), kImageSize) != kOk || binder.manager == nullptr) return 0;
  SessionTransaction session;
  session.snapshot.horizon = 256;
  CExecuteContext exec;
  exec.stamp = 2000;
  exec.session = &session;
  BlockBufferPool buffers;
  BlockContext context;
  context.rows.context = &exec;
  context.rows.blocks = &file;
  context.file = &file;
  context.manager = binder.manager.get();
  context.buffers = &buffers;
  context.object_kind = 1;
  // Patches may already put one block on two chains: the replay is judged
  // only on images whose chains it found sound.
  if (!ChainsHoldEachBlockOnce(file, binder.manager->GetObjectEntry())) return 0;
  for (size_t r = 0; r < records; ++r) {
    const uint8_t* at = record_bytes + r * kRecordBytes;
    BlockLockCell cell{};
    cell.block_number = U16(at);
    cell.size = U16(at + 2) * 16;
    cell.state = at[4];
    cell.round = at[5];
    cell.free_or_new_block = U16(at + 6);
    cell.object_kind = at[8];
    if ((at[9] & 2) != 0) {
      if (CMemoryBlock* block = file.GetBlock(cell.block_number)) cell.size = block->GetBlockSize();
    }
    (void)file.AllocBlock(context, cell, (at[9] & 1) != 0);
    FUZZ_CHECK(ChainsHoldEachBlockOnce(file, binder.manager->GetObjectEntry()));
  }
  (void)file.Close();
  return 0;
}
