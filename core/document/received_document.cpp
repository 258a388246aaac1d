#include "core/document/received_document.h"

#include "core/document/buffer_section.h"
#include "core/document/document_head.h"
#include "core/memory/memory_results.h"

namespace trelun {

using namespace memory_result;

namespace {

// Header and item sizes of a section kind; false for an unknown kind.
bool SectionShape(SectionKind kind, uint32_t& headerSize, uint32_t& itemSize) {
  switch (kind) {
    case SectionKind::kString:
      headerSize = kStringItemsStart;
      itemSize = 1;  // strings are packed byte by byte
      return true;
    case SectionKind::kNode:
      headerSize = kNodeCellItemsStart;
      itemSize = kNodeSize;
      return true;
    case SectionKind::kCell:
      headerSize = kNodeCellItemsStart;
      itemSize = kCellSize;
      return true;
  }
  return false;
}

// A used size covers the header and whole items; node and cell sections are
// opened for an item, so they hold one at least.
bool UsedSizeFits(SectionKind kind, uint32_t used, uint32_t headerSize, uint32_t itemSize) {
  if (used < headerSize) return false;
  if (kind == SectionKind::kString) return true;
  return used >= headerSize + itemSize && (used - headerSize) % itemSize == 0;
}

}  // namespace

int StartReceivedDocument(const uint8_t* body, uint32_t size, ReceivedDocumentWalk& walk) {
  walk = ReceivedDocumentWalk{};
  if (body == nullptr || size < kDocumentHeadSize) return kBadArgument;
  walk.total = HeadTotalLength(body);
  walk.mainLength = HeadMainPartLength(body);
  walk.sectionWord = HeadSectionWord(body);
  walk.sectionsInMainPart = HeadSectionsInMainPart(body);
  walk.nextOffset = HeadFirstSectionOffset(body);
  walk.end = kDocumentHeadSize;
  if (walk.total > size || walk.mainLength > walk.total || walk.mainLength < kDocumentHeadSize) return kBadArgument;
  if (walk.sectionsInMainPart > walk.SectionCount()) return kBadArgument;
  // Without sections, the words that would describe them are empty.
  if (walk.SectionCount() == 0 && (walk.sectionWord != 0 || walk.nextOffset != 0)) return kBadArgument;
  return kOk;
}

int NextReceivedSection(const uint8_t* body, ReceivedDocumentWalk& walk, uint32_t& offset) {
  if (walk.Done()) return kBadArgument;
  const uint32_t number = walk.checked + 1;
  const bool insideMain = number <= walk.sectionsInMainPart;
  // The part of the document the section must lie in.
  const uint32_t from = insideMain ? walk.end : (walk.end > walk.mainLength ? walk.end : walk.mainLength);
  const uint32_t limit = insideMain ? walk.mainLength : walk.total;
  offset = walk.nextOffset;
  if (offset < from || offset > limit || limit - offset < sizeof(BufferSectionHeader)) return kBadArgument;

  const uint8_t* section = body + offset;
  const SectionKind kind = SectionKindOf(section);
  uint32_t headerSize = 0;
  uint32_t itemSize = 0;
  if (!SectionShape(kind, headerSize, itemSize)) return kBadArgument;
  const uint32_t used = SectionUsedSize(section);
  if (!UsedSizeFits(kind, used, headerSize, itemSize) || used > limit - offset) return kBadArgument;

  const uint32_t next = SectionNext(section);
  const bool last = number == walk.SectionCount();
  if (last ? next != 0 : next == 0) return kBadArgument;
  if (last && (used & 0xFFFF) != (walk.sectionWord & 0xFFFF)) return kBadArgument;
  walk.checked = number;
  walk.end = offset + used;
  walk.nextOffset = next;
  return kOk;
}

int CheckReceivedDocument(const uint8_t* body, uint32_t size) {
  ReceivedDocumentWalk walk;
  if (int rc = StartReceivedDocument(body, size, walk); rc != kOk) return rc;
  while (!walk.Done()) {
    uint32_t offset = 0;
    if (int rc = NextReceivedSection(body, walk, offset); rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace trelun
