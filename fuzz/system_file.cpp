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

namespace {

using namespace trelun;

// Each run copies a cached valid image over a buffer kept between runs, damages it with the input,
// then reads it and afterwards modifies it through the format's functions. The readers go first,
// so they meet the patches as the input left them, before compaction, deletion and allocation
// change the image. No result is compared with an expected one: a damaged image may be refused at
// any step, and a run fails by a crash or a sanitizer report.
constexpr int32_t kBlocks = 9;
constexpr size_t kImageSize = kSystemFirstBlockOffset + size_t{kBlocks} * kSystemBlockSize;

void AddSample(const SystemFileImage& image, OBJECTID kind, int records, int32_t data_length) {
  SystemBlockRef block;
  if (AllocateSystemBlock(image, kind, 1, 1, &block) != 0 || block.data == nullptr) return;
  std::vector<uint8_t> record(RecordKindOf(kind).record_size);
  std::vector<uint8_t> data(data_length, 0x5A);
  // A negative piece_offset_at means that the kind's record has no field for a data offset, so
  // such kinds get records without data.
  bool has_data = RecordKindOf(kind).piece_offset_at >= 0 && data_length > 0;
  for (int i = 0; i < records; ++i) {
    AddedRecord added;
    (void)AddSystemRecord(image, block.data, record, has_data ? data : std::vector<uint8_t>{}, 1, &added);
  }
}

// The valid image every input starts from: the kinds of a new file and a
// few of the variable kinds, with records.
const std::vector<uint8_t>& Pristine() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> image_bytes(kImageSize);
    SystemFileImage image(image_bytes.data(), image_bytes.size());
    WriteSystemFileGeometry(image, static_cast<int64_t>(kImageSize), 1);
    // Nine kinds with one allocation call each, against kBlocks = 9. A kind added here may need a
    // larger kBlocks, because AddSample returns silently when it gets no block.
    for (OBJECTID kind : {1, 2, 3, 4, 8, 9, 11, 10, 16}) AddSample(image, kind, 5, 90);
    return image_bytes;
  }();
  return bytes;
}

void ApplyPatches(uint8_t* image, const uint8_t* data, size_t size) {
  // A tail shorter than the 5-byte patch head is ignored, which also keeps the subtraction below
  // from wrapping.
  while (size >= 5) {
    uint32_t offset;
    std::memcpy(&offset, data, sizeof offset);
    size_t length = data[4];
    data += 5;
    size -= 5;
    length = std::min(length, size);
    size_t at = offset % kImageSize;
    // The input advances by the length cut here, not by the one the patch asked for. With 8 bytes
    // aimed 3 bytes before the image's end, 3 are written and the other 5 are read as the head of
    // the next patch.
    length = std::min(length, kImageSize - at);
    std::memcpy(image + at, data, length);
    data += length;
    size -= length;
  }
}

void ReadEverything(const SystemFileImage& image, std::vector<uint8_t>& work) {
  (void)CheckSystemFileHeader(image);
  // The range takes in kinds without samples, such as 0 and 5, since a patch can change the kind a
  // block claims.
  for (OBJECTID kind = 0; kind <= 20; ++kind) {
    const RecordKind& info = RecordKindOf(kind);
    (void)ForEachSystemRecord(image, kind, [&](const SystemBlockRef& block, int32_t, uint8_t* record) {
      // The piece offset is read at a position that belongs to the kind's own record size, so
      // blocks whose stored size was patched to another value are left out.
      if (info.piece_offset_at >= 0 && LAYOUT_LOAD(block.data, SystemBlockHead, record_size) == info.record_size) {
        int32_t length = 0;
        (void)CopyRecordData(block.data, LoadUnaligned<int32_t>(record, info.piece_offset_at), work, &length);
      }
      return 0;
    });
  }
  // Block numbers run to 10, one past the last block, and record numbers to 6, past the five
  // samples, so lookups that should find nothing are tried too.
  for (int32_t number = 1; number <= kBlocks + 1; ++number) {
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
  for (int32_t k = 0; k < kBlocks; ++k) {
    SystemBlockRef block;
    if (OpenMapEntryBlock(image, MapEntryOffset(k), &block) != 0) continue;
    // Read from the damaged block, so compaction may be handed a kind that does not match the
    // block's records.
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
  // Allocated at exactly kImageSize, so the address sanitizer reports an access just past the
  // image.
  static std::unique_ptr<uint8_t[]> image_bytes(new uint8_t[kImageSize]);
  static std::vector<uint8_t> work(kCompactionWorkSize);
  // Overwrites the whole buffer, which drops the previous run's changes and lets an input
  // reproduce its failure alone.
  std::memcpy(image_bytes.get(), Pristine().data(), kImageSize);
  ApplyPatches(image_bytes.get(), data, size);
  SystemFileImage image(image_bytes.get(), kImageSize);
  ReadEverything(image, work);
  WriteEverything(image, work);
  return 0;
}
