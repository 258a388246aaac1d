#pragma once
// A valid system-file image with records of several kinds, and the patch
// list the system-file targets damage it with: each patch a 4-byte
// little-endian offset (taken modulo the image size), a length byte and
// that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"

namespace trelun::fuzz {

inline constexpr int32_t kSampleBlocks = 9;
inline constexpr size_t kSampleImageSize = kSystemFirstBlockOffset + size_t{kSampleBlocks} * kSystemBlockSize;

inline void AddSampleRecords(const SystemFileImage& image, OBJECTID kind, int records, int32_t data_length) {
  SystemBlockRef block;
  if (AllocateSystemBlock(image, kind, 1, 1, &block) != 0 || block.data == nullptr) return;
  std::vector<uint8_t> record(RecordKindOf(kind).record_size);
  std::vector<uint8_t> data(data_length, 0x5A);
  bool has_data = RecordKindOf(kind).piece_offset_at >= 0 && data_length > 0;
  for (int i = 0; i < records; ++i) {
    AddedRecord added;
    (void)AddSystemRecord(image, block.data, record, has_data ? data : std::vector<uint8_t>{}, 1, &added);
  }
}

// The image every input starts from: the kinds of a new file and a few of
// the variable kinds, with records.
inline const std::vector<uint8_t>& PristineSystemFile() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> image_bytes(kSampleImageSize);
    SystemFileImage image(image_bytes.data(), image_bytes.size());
    WriteSystemFileGeometry(image, static_cast<int64_t>(kSampleImageSize), 1);
    for (OBJECTID kind : {1, 2, 3, 4, 8, 9, 11, 10, 16}) AddSampleRecords(image, kind, 5, 90);
    return image_bytes;
  }();
  return bytes;
}

inline void ApplySystemFilePatches(uint8_t* image, const uint8_t* data, size_t size) {
  while (size >= 5) {
    uint32_t offset;
    std::memcpy(&offset, data, sizeof offset);
    size_t length = data[4];
    data += 5;
    size -= 5;
    length = std::min(length, size);
    size_t at = offset % kSampleImageSize;
    length = std::min(length, kSampleImageSize - at);
    std::memcpy(image + at, data, length);
    data += length;
    size -= length;
  }
}

}  // namespace trelun::fuzz
