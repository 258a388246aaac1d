// The other process of the two-process memory file test, in the instance of
// TRELUN_HOME. It opens a memory data file that the test made, by name,
// through CMemoryFile, and reads every live row by its DataID.
//   memory_file_reader <mapping name> <address> <bytes>
// First it reserves [address, address + bytes), the test's own mapping of
// the region, so the file cannot be mapped where the test has it. Output:
//   address <hex>                     where this process mapped the image
//   row <DataID hex> <row bytes hex>  one line per live row, block by block
// Exit codes: 0 read all, 10 bad arguments, 11 the file did not open,
// 12 mapped at the test's address, 13 a row could not be read by its DataID.
#include <sys/mman.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/layout_field.h"
#include "formats/row_block_access.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/tests/support/memory_file_fakes.h"

namespace {

using namespace trelun;

constexpr int kUsage = 10;
constexpr int kOpenFailed = 11;
constexpr int kSameAddress = 12;
constexpr int kRowUnreadable = 13;

// Keeps the range from being handed to a later mapping of this process.
// A range that is already taken needs no reservation.
void Reserve(uintptr_t address, size_t bytes) {
  void* wanted = reinterpret_cast<void*>(address);
  void* got = mmap(wanted, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                   -1, 0);
  // A kernel without MAP_FIXED_NOREPLACE takes the address as a hint only.
  if (got != MAP_FAILED && got != wanted) munmap(got, bytes);
}

// Reads the row of the slot that `id` names, looked up afresh by its DataID.
bool ReadRow(const CMemoryFile& file, DataID id, std::vector<uint8_t>* row) {
  CMemoryBlock* block = file.GetBlockByDataID(id);
  RecordSlot* slot = block ? block->GetRecordSlot(id) : nullptr;
  if (slot == nullptr) return false;
  const auto slot_offset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(slot) - block->GetImage());
  row->resize(block->extent());
  int32_t length = 0;
  if (ReadRowData(block->GetImage(), block->extent(), slot_offset, *row, &length) != kOk) return false;
  row->resize(static_cast<size_t>(length));
  return true;
}

void PrintRow(DataID id, const std::vector<uint8_t>& row) {
  std::printf("row %" PRIx64 " ", static_cast<uint64_t>(id));
  for (uint8_t byte : row) std::printf("%02x", byte);
  std::printf("\n");
}

// Every live slot of every bound block, each read through its DataID.
int ReadAllRows(const CMemoryFile& file) {
  const int32_t next_block = LAYOUT_LOAD(file.GetFileHeader(), MemoryFileHeader, next_block_number);
  std::vector<uint8_t> row;
  for (int32_t number = 1; number < next_block; ++number) {
    const CMemoryBlock* block = file.GetBlock(static_cast<uint32_t>(number));
    if (block == nullptr) continue;
    const uint8_t* image = block->GetImage();
    if (!RowBlockIsSound(image, block->extent())) return kRowUnreadable;
    const int32_t slot_end = LAYOUT_LOAD(image, BlockHeader, SlotEnd);
    for (int64_t at = RecordSlotOffset(1); at + kRecordSlotSize <= slot_end; at += kRecordSlotSize) {
      if (LAYOUT_LOAD(image + at, RecordSlot, State) != static_cast<uint8_t>(RecordState::kLive)) continue;
      const DataID id = RowDataID(static_cast<uint32_t>(number), file.GetFileNumber(),
                                  LAYOUT_LOAD(image + at, RecordSlot, SlotId));
      if (!ReadRow(file, id, &row)) return kRowUnreadable;
      PrintRow(id, row);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return kUsage;
  const uintptr_t avoided = std::strtoull(argv[2], nullptr, 16);
  const size_t avoided_bytes = std::strtoull(argv[3], nullptr, 10);
  if (avoided == 0 || avoided_bytes == 0) return kUsage;
  Reserve(avoided, avoided_bytes);

  storage::testing::FakeServices fakes;
  CMemoryFile file(fakes.services());
  if (file.Open(MemoryFileRecord{argv[1], "reader", kMemoryDataFileType}) != kOk) return kOpenFailed;
  const auto address = reinterpret_cast<uintptr_t>(file.GetFileHeader());
  std::printf("address %" PRIxPTR "\n", address);
  if (address == avoided) return kSameAddress;
  const int outcome = ReadAllRows(file);
  std::fflush(stdout);
  return outcome;
}
