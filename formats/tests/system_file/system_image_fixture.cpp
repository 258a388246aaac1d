#include "formats/tests/system_file/system_image_fixture.h"

#include <gtest/gtest.h>

#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_walk.h"

namespace trelun::testing {

SystemImage::SystemImage(int32_t blocks)
    : size_(static_cast<size_t>(kSystemFirstBlockOffset) + static_cast<size_t>(blocks) * kSystemBlockSize),
      buffer_(new uint8_t[size_]()),
      image_(buffer_.get(), size_) {
  WriteSystemFileGeometry(image_, static_cast<int64_t>(size_), kCreationStamp);
}

uint8_t* NewBlock(const SystemFileImage& image, OBJECTID kind, int64_t stamp) {
  // Any block on the free-space chain would take the write: hide the chain
  // while the block is appended, then hang it behind the new head, as the
  // rule's push onto the head would have.
  uint8_t* entry = KindEntry(image.header(), kind);
  int64_t old_head = LAYOUT_LOAD(entry, ObjectMapEntry, free_chain);
  LAYOUT_STORE(entry, ObjectMapEntry, free_chain, int64_t{0});
  SystemBlockRef block;
  int32_t rc = AllocateSystemBlock(image, kind, 1, stamp, &block);
  EXPECT_EQ(rc, 0) << "kind " << kind;
  if (block.data != nullptr) {
    LAYOUT_STORE(image.base() + block.entry_offset, SystemMapEntry, next_entry, old_head);
  } else {
    LAYOUT_STORE(entry, ObjectMapEntry, free_chain, old_head);
  }
  return block.data;
}

void AllocateNewFileKinds(const SystemFileImage& image, int64_t stamp) {
  for (OBJECTID kind : kNewFileKinds) NewBlock(image, kind, stamp);
}

std::vector<uint8_t> RecordBytes(OBJECTID kind, uint8_t fill) {
  std::vector<uint8_t> bytes(RecordKindOf(kind).record_size, fill);
  for (int i = 0; i < 4 && i < static_cast<int>(bytes.size()); ++i) bytes[i] = 0;
  const RecordKind& info = RecordKindOf(kind);
  if (info.deleted_flag_at >= 0) bytes[info.deleted_flag_at] = 0;
  if (info.piece_offset_at >= 0) StoreUnaligned<int32_t>(bytes.data(), info.piece_offset_at, 0);
  return bytes;
}

int32_t AddRecord(const SystemFileImage& image, uint8_t* block, std::span<const uint8_t> fixed,
                  std::span<const uint8_t> variable, int64_t stamp) {
  AddedRecord added;
  int32_t rc = AddSystemRecord(image, block, fixed, variable, stamp, &added);
  EXPECT_EQ(rc, 0);
  return added.position;
}

std::vector<uint8_t> DataBytes(int32_t length, uint8_t first) {
  std::vector<uint8_t> data(length);
  for (int32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(first + i);
  return data;
}

std::vector<int32_t> RecordNumbers(const uint8_t* block) {
  BlockRecords records(const_cast<uint8_t*>(block));
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < records.count(); ++i) numbers.push_back(LoadUnaligned<int32_t>(records.At(i), 0));
  return numbers;
}

}  // namespace trelun::testing
