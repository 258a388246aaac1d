// Damages a valid system-file image with the input and runs every reader
// and writer of the format over it: none may crash or touch a byte outside
// the image. The input is a list of patches, each a 4-byte little-endian
// offset (taken modulo the image size), a length byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_compaction.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_pieces.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_snapshot.h"
#include "formats/system_file_walk.h"
#include "support/system_file_sample.h"

namespace {

using namespace trelun;

using fuzz::kSampleBlocks;
using fuzz::kSampleImageSize;

void ReadEverything(const SystemFileImage& image, std::vector<uint8_t>& work) {
  (void)CheckSystemFileHeader(image);
  for (OBJECTID kind = 0; kind <= 20; ++kind) {
    const RecordKind& info = RecordKindOf(kind);
    (void)ForEachSystemRecord(image, kind, [&](const SystemBlockRef& block, int32_t, uint8_t* record) {
      if (info.piece_offset_at >= 0 && LAYOUT_LOAD(block.data, SystemBlockHead, record_size) == info.record_size) {
        int32_t length = 0;
        (void)CopyRecordData(block.data, LoadUnaligned<int32_t>(record, info.piece_offset_at), work, &length);
      }
      return 0;
    });
  }
  for (int32_t number = 1; number <= kSampleBlocks + 1; ++number) {
    for (uint32_t record = 0; record < 7; ++record) {
      RecordLocation location;
      (void)ResolveDataID(MakeDataID(number, record), [&](int32_t n) { return FindBlockByNumber(image, n); },
                          &location);
    }
  }
}

void WriteEverything(const SystemFileImage& image, std::vector<uint8_t>& work) {
  std::vector<uint8_t> header_copy(kSystemHeaderSize);
  (void)TakeHeaderSnapshot(image, header_copy);
  for (int32_t k = 0; k < kSampleBlocks; ++k) {
    SystemBlockRef block;
    if (OpenMapEntryBlock(image, MapEntryOffset(k), &block) != 0) continue;
    OBJECTID kind = LAYOUT_LOAD(block.data, SystemBlockHead, object_id);
    (void)CompactSystemBlock(image, block.data, kind, 2, true, work);
    (void)DeleteSystemRecord(image, block.data, 1, 2);
  }
  for (OBJECTID kind : {2, 3, 16, 30}) {
    SystemBlockRef block;
    (void)AllocateSystemBlock(image, kind, 5000, 3, &block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<uint8_t[]> image_bytes(new uint8_t[kSampleImageSize]);
  static std::vector<uint8_t> work(kCompactionWorkSize);
  std::memcpy(image_bytes.get(), fuzz::PristineSystemFile().data(), kSampleImageSize);
  fuzz::ApplySystemFilePatches(image_bytes.get(), data, size);
  SystemFileImage image(image_bytes.get(), kSampleImageSize);
  ReadEverything(image, work);
  WriteEverything(image, work);
  return 0;
}
