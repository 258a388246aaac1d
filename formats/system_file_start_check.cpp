#include "formats/system_file_start_check.h"

#include <algorithm>
#include <cstring>

#include "formats/layout_field.h"

namespace trelun {
namespace {

constexpr const char* kHeader = "header";
constexpr const char* kMapBlock = "map block";
// The header bytes that hold the stated size.
constexpr int64_t kStatedSizeEnd = offsetof(SystemFileHeader, file_size) + sizeof(SystemFileHeader::file_size);

SystemFileDefect FieldDefect(const char* area, const char* field, int64_t found, int64_t expected,
                             Expectation expectation = Expectation::kEqual) {
  return {.fault = SystemFileFault::kField,
          .area = area,
          .field = field,
          .expectation = expectation,
          .found = found,
          .expected = expected};
}

SystemFileDefect MagicDefect(const char* area, const uint8_t* at, const char (&magic)[4]) {
  if (std::memcmp(at, magic, sizeof magic) == 0) return {};
  SystemFileDefect defect = FieldDefect(area, "magic", LoadUnaligned<uint32_t>(at, 0),
                                        LoadUnaligned<uint32_t>(reinterpret_cast<const uint8_t*>(magic), 0));
  defect.four_characters = true;
  return defect;
}

template <typename T>
SystemFileDefect ExactField(const char* field, T found, int64_t expected) {
  return found == expected ? SystemFileDefect{} : FieldDefect(kHeader, field, found, expected);
}

SystemFileDefect ShorterThanStated(int64_t length, int64_t stated) {
  return {.fault = SystemFileFault::kShorterThanStated, .found = length, .expected = stated};
}

SystemFileDefect CheckMapEntries(const SystemFileImage& image) {
  const uint8_t* map = image.map_block();
  // The first block lays the map block out.
  const bool laid_out = LAYOUT_LOAD(image.header(), SystemFileHeader, block_count) != 0;
  if (SystemFileDefect magic = MagicDefect(kMapBlock, map, kSystemMapMagic); laid_out && !magic.sound()) {
    return magic;
  }
  const int32_t count = LAYOUT_LOAD(map, SystemMapBlockHead, entry_count);
  if (count < 0) return FieldDefect(kMapBlock, "entry_count", count, 0, Expectation::kAtLeast);
  if (count > kSystemMaxMapEntries) {
    return FieldDefect(kMapBlock, "entry_count", count, kSystemMaxMapEntries, Expectation::kAtMost);
  }
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* entry = image.base() + MapEntryOffset(k);
    const int64_t offset = LAYOUT_LOAD(entry, SystemMapEntry, block_offset);
    if (BlockAtOffset(image, offset) != nullptr) continue;
    return {.fault = SystemFileFault::kBlockOutside,
            .found = offset,
            .expected = image.Limit(),
            .entry = k,
            .block_number = LAYOUT_LOAD(entry, SystemMapEntry, block_number)};
  }
  return {};
}

// Follows one chain from its head: every link must be a map entry. Each
// block is on one chain only, so the chains of a kind share one budget of
// steps, the map's entry count, as the readers' walk does.
SystemFileDefect CheckChain(const SystemFileImage& image, int64_t head, SystemChain chain, OBJECTID kind,
                            int32_t* steps_left) {
  SystemFileDefect defect;
  defect.chain = chain;
  defect.kind = kind;
  for (int64_t link = head; link != 0; link = LAYOUT_LOAD(image.base() + link, SystemMapEntry, next_entry)) {
    if (!IsMapEntryOffset(image, link)) {
      defect.fault = SystemFileFault::kChainLink;
      defect.found = link;
      return defect;
    }
    if ((*steps_left)-- <= 0) {
      defect.fault = SystemFileFault::kChainLoop;
      defect.found = MapEntryCount(image);
      return defect;
    }
  }
  return {};
}

SystemFileDefect CheckChains(const SystemFileImage& image) {
  const uint8_t* header = image.header();
  const int32_t count = MapEntryCount(image);
  int32_t steps_left = count;
  const int64_t reusable = LAYOUT_LOAD(header, SystemFileHeader, reusable_chain);
  if (SystemFileDefect defect = CheckChain(image, reusable, SystemChain::kReusable, 0, &steps_left);
      !defect.sound()) {
    return defect;
  }
  for (OBJECTID kind = 1; kind < kObjectMapEntries; ++kind) {
    const uint8_t* entry = header + ObjectMapEntryOffset(kind);
    // The readers take the chains of a kind only when its entry carries it.
    if (LAYOUT_LOAD(entry, ObjectMapEntry, object_id) != kind) continue;
    steps_left = count;
    const int64_t full = LAYOUT_LOAD(entry, ObjectMapEntry, full_chain);
    if (SystemFileDefect defect = CheckChain(image, full, SystemChain::kFull, kind, &steps_left); !defect.sound()) {
      return defect;
    }
    const int64_t free_space = LAYOUT_LOAD(entry, ObjectMapEntry, free_chain);
    if (SystemFileDefect defect = CheckChain(image, free_space, SystemChain::kFreeSpace, kind, &steps_left);
        !defect.sound()) {
      return defect;
    }
  }
  return {};
}

}  // namespace

SystemFileDefect FindSystemHeaderDefect(const uint8_t* h) {
  if (SystemFileDefect magic = MagicDefect(kHeader, h, kSystemFileMagic); !magic.sound()) return magic;
  // Before the first block the map block is not laid out yet.
  const bool before_first_block = LAYOUT_LOAD(h, SystemFileHeader, block_count) == 0;
  const int32_t entry_size = LAYOUT_LOAD(h, SystemFileHeader, map_entry_size);
  const SystemFileDefect fields[] = {
      ExactField("header_size", LAYOUT_LOAD(h, SystemFileHeader, header_size), kSystemHeaderSize),
      ExactField("map_block_size", LAYOUT_LOAD(h, SystemFileHeader, map_block_size), kSystemMapBlockSize),
      ExactField("object_map_offset", LAYOUT_LOAD(h, SystemFileHeader, object_map_offset), kObjectMapOffset),
      ExactField("object_map_count", LAYOUT_LOAD(h, SystemFileHeader, object_map_count), kObjectMapEntries),
      ExactField("first_block_offset", LAYOUT_LOAD(h, SystemFileHeader, first_block_offset), kSystemFirstBlockOffset),
      before_first_block && entry_size == 0 ? SystemFileDefect{}
                                            : ExactField("map_entry_size", entry_size, kSystemMapEntrySize),
      before_first_block ? SystemFileDefect{}
                         : ExactField("map_block_offset", LAYOUT_LOAD(h, SystemFileHeader, map_block_offset),
                                      kSystemMapBlockOffset),
  };
  for (const SystemFileDefect& field : fields) {
    if (!field.sound()) return field;
  }
  const int64_t stated = LAYOUT_LOAD(h, SystemFileHeader, file_size);
  if (stated < kSystemFirstBlockOffset) {
    return FieldDefect(kHeader, "file_size", stated, kSystemFirstBlockOffset, Expectation::kAtLeast);
  }
  return {};
}

SystemFileDefect CheckSystemFileAtStart(const SystemFileImage& image) {
  const int64_t length = static_cast<int64_t>(std::min<uint64_t>(image.mapped_size(), INT64_MAX));
  const uint8_t* h = image.base();
  if (h == nullptr || length < kSystemHeaderSize) {
    // A short file that is no system file at all is named for that first.
    if (h != nullptr && length >= static_cast<int64_t>(sizeof kSystemFileMagic)) {
      if (SystemFileDefect magic = MagicDefect(kHeader, h, kSystemFileMagic); !magic.sound()) return magic;
    }
    const int64_t stated = h != nullptr && length >= kStatedSizeEnd ? LAYOUT_LOAD(h, SystemFileHeader, file_size) : 0;
    return ShorterThanStated(length, std::max(stated, kSystemFirstBlockOffset));
  }
  if (SystemFileDefect defect = FindSystemHeaderDefect(h); !defect.sound()) return defect;
  if (SystemFileDefect number = ExactField("file_number", LAYOUT_LOAD(h, SystemFileHeader, file_number),
                                           kSystemFileNumber);
      !number.sound()) {
    return number;
  }
  const int64_t stated = LAYOUT_LOAD(h, SystemFileHeader, file_size);
  if (length < stated) return ShorterThanStated(length, stated);
  // The header and both map areas are inside the file from here on.
  if (SystemFileDefect defect = CheckMapEntries(image); !defect.sound()) return defect;
  return CheckChains(image);
}

}  // namespace trelun
