// Sections of strings, nodes and value cells, and the TempSections of a
// frozen document.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "core/common/dcheck.h"
#include "core/document/base_bson.h"
#include "core/memory/memory_results.h"

namespace trelun {

using namespace memory_result;

// A kind other than string or node ends at the cell cursor, so callers pass a kind they have
// already checked.
SectionCursor& CBaseBson::CursorOf(SectionKind kind) {
  switch (kind) {
    case SectionKind::kString: return m_Fill.strings;
    case SectionKind::kNode: return m_Fill.nodes;
    default: return m_Fill.cells;
  }
}

// The kind here is read from a section's first byte and may be none of the three; null then sends
// SectionExtent and UsedSizeOf to the size stored in the section itself.
const SectionCursor* CBaseBson::CursorOf(SectionKind kind) const {
  switch (kind) {
    case SectionKind::kString: return &m_Fill.strings;
    case SectionKind::kNode: return &m_Fill.nodes;
    case SectionKind::kCell: return &m_Fill.cells;
  }
  return nullptr;
}

void CBaseBson::ForgetSections() {
  std::fill(std::begin(m_InlineSections), std::end(m_InlineSections), nullptr);
  m_pSectionTable = m_InlineSections;
  m_nSectionCapacity = kInlineSectionSlots;
  m_Fill.sectionCount = 0;
  m_Fill.strings = m_Fill.nodes = m_Fill.cells = SectionCursor{};
  if (m_bFrozen != 0) {
    // The freeze goes on without the forgotten sections, and a mark taken
    // before can no longer be rewound to.
    DocumentFill& frozen = m_FreezeMark.fill;
    frozen.sectionCount = 0;
    frozen.firstSectionOffset = 0;
    frozen.strings = frozen.nodes = frozen.cells = SectionCursor{};
    // The new freeze number keeps the present freeze valid while telling it apart from marks that
    // still count the dropped sections.
    m_FreezeMark.freeze = ++m_nFreezeNumber;
  }
  m_bStringSectionTurned = 0;
  m_pLastNode = m_pLastCell = m_pLastStringItem = nullptr;
  m_pTempSections = nullptr;
  m_nTempSectionCapacity = m_nTempSectionNum = 0;
  m_pCurrentTempSection = nullptr;
  m_nTempUsed = m_nTempSize = 0;
}

int CBaseBson::GrowSectionTable() {
  // The slots double from 8 to 16, 32 and so on up to 65536, which is enough for the limit of
  // 65535 sections.
  const uint32_t capacity = std::min<uint32_t>(m_nSectionCapacity * 2u, kMaxSectionTable);
  uint8_t** table = nullptr;
  if (int rc = ExtendIndexTable(capacity, table); rc != kOk) return rc;
  std::memcpy(table, m_pSectionTable, sizeof(uint8_t*) * m_Fill.sectionCount);
  m_pSectionTable = table;
  m_nSectionCapacity = static_cast<int32_t>(capacity);
  return kOk;
}

// Section numbers take 16 bits of a handle, hence the limit. Growing replaces m_pSectionTable, so
// the table pointer must not be held across this call.
int CBaseBson::ReserveSectionSlot() {
  if (m_Fill.sectionCount >= kMaxBufferSections) return kOutOfMemory;
  if (m_Fill.sectionCount >= m_nSectionCapacity) return GrowSectionTable();
  return kOk;
}

void CBaseBson::AddSection(uint8_t* section) {
  TRELUN_DCHECK(m_Fill.sectionCount < m_nSectionCapacity);
  std::memset(section, 0, sizeof(BufferSectionHeader));
  // Taken before the header is counted, so the offset is where the first section begins behind
  // everything used so far.
  if (m_Fill.firstSectionOffset == 0) m_Fill.firstSectionOffset = m_Fill.totalUsed;
  m_pSectionTable[m_Fill.sectionCount++] = section;
  m_Fill.totalUsed += sizeof(BufferSectionHeader);
}

int CBaseBson::AllocBufferSection(uint32_t size, uint8_t*& section) {
  if (size > kMaxRequest) return kOutOfMemory;
  // The slot comes before the block: if the table cannot grow, no block has been taken that the
  // table does not list.
  if (int rc = ReserveSectionSlot(); rc != kOk) return rc;
  void* block = m_BlockPool.Alloc(size);
  if (block == nullptr) return kOutOfMemory;
  section = static_cast<uint8_t*>(block);
  AddSection(section);
  return kOk;
}

// The total is left alone because TakeOverDocument already counts the sections. When several
// sections of one kind are taken over, the last one ends up as the current one.
int CBaseBson::TakeOverSection(uint8_t* section) {
  const SectionKind kind = SectionKindOf(section);
  TRELUN_DCHECK(kind == SectionKind::kString || kind == SectionKind::kNode || kind == SectionKind::kCell);
  TRELUN_DCHECK(SectionUsedSize(section) >= sizeof(BufferSectionHeader));
  if (int rc = ReserveSectionSlot(); rc != kOk) return rc;
  m_pSectionTable[m_Fill.sectionCount++] = section;
  SectionCursor& cursor = CursorOf(kind);
  cursor.section = section;
  // With size equal to used, there is no room left for a further node or cell, so the received
  // bytes are not extended in place.
  cursor.used = cursor.size = SectionUsedSize(section);
  cursor.number = m_Fill.sectionCount;
  return kOk;
}

uint8_t* CBaseBson::GetSectionPointer(uint32_t number) const {
  const CBaseBson* root = Root();
  if (number == 0 || number > root->m_Fill.sectionCount) return nullptr;
  return root->m_pSectionTable[number - 1];
}

uint32_t CBaseBson::SectionExtent(const uint8_t* section) const {
  const SectionCursor* cursor = CursorOf(SectionKindOf(section));
  if (cursor != nullptr && cursor->section == section) return cursor->size;
  return SectionUsedSize(section);
}

// Items of one kind have a fixed size and lie back to back, so the last one starts one item size
// before the fill: two nodes end at start + 96, and the last is at start + 48. A section without
// items gives null.
void CBaseBson::PointAtLastItems() {
  auto last = [](const SectionCursor& c, uint32_t itemSize) -> uint8_t* {
    if (c.section == nullptr || c.used < kNodeCellItemsStart + itemSize) return nullptr;
    return c.section + c.used - itemSize;
  };
  m_pLastNode = last(m_Fill.nodes, kNodeSize);
  m_pLastCell = last(m_Fill.cells, kCellSize);
}

// Space comes from the root of the chain, so the handle counts in the root's section table and the
// root's counters grow, not this buffer's.
int CBaseBson::AllocStringSpace(uint32_t n, uint32_t& handle, uint8_t*& pointer) {
  CBaseBson* root = Root();
  if (root != this) return root->AllocStringSpace(n, handle, pointer);
  if (n > kMaxRequest) return kOutOfMemory;
  SectionCursor& cursor = m_Fill.strings;
  // A new section when the item does not fit, and when its offset would not
  // fit the 16 bits of a handle (behind an item larger than the unit).
  if (cursor.section == nullptr || uint64_t{cursor.used} + n > cursor.size || cursor.used > kMaxItemOffset) {
    const uint32_t size = std::max(m_nUnit, n + kStringItemsStart);
    uint8_t* section = nullptr;
    // The old section is closed after this succeeds, so a failure leaves the cursor as it was and
    // smaller strings can still go there.
    if (int rc = AllocBufferSection(size, section); rc != kOk) return rc;
    if (cursor.section != nullptr) {
      // While a section is current its fill is kept in the cursor; once the cursor moves on, the
      // size is read from the header, so it must be written now.
      SetSectionUsedSize(cursor.section, cursor.used);
      m_bStringSectionTurned = 1;
    }
    section[0] = static_cast<uint8_t>(SectionKind::kString);
    cursor.section = section;
    cursor.used = kStringItemsStart;
    cursor.size = size;
    cursor.number = m_Fill.sectionCount;
  }
  pointer = cursor.section + cursor.used;
  std::memset(pointer, 0, n);
  // The handle is built before the fill advances, as it names the start of the item: section 3 at
  // offset 32 gives 0x00030020.
  handle = MakeSectionHandle(cursor.number, cursor.used);
  cursor.used += n;
  m_Fill.totalUsed += n;
  return kOk;
}

// Opens the next node or cell section and links it to the previous one of
// its kind.
int CBaseBson::OpenItemSection(SectionKind kind, SectionCursor& cursor) {
  const uint32_t size = std::max(m_nUnit, kNodeCellItemsStart + kNodeSize);
  uint8_t* section = nullptr;
  if (int rc = AllocBufferSection(size, section); rc != kOk) return rc;
  // The section header was counted when the section was added; this adds the remaining bytes in
  // front of the first item.
  m_Fill.totalUsed += kNodeCellItemsStart - sizeof(BufferSectionHeader);
  section[0] = static_cast<uint8_t>(kind);
  SetSectionPrevious(section, cursor.number);
  SetSectionFollowing(section, 0);
  if (cursor.section != nullptr) {
    SetSectionUsedSize(cursor.section, cursor.used);
    // The new section has just been appended, so the section count is its number.
    SetSectionFollowing(cursor.section, m_Fill.sectionCount);
  }
  cursor.section = section;
  cursor.used = kNodeCellItemsStart;
  cursor.size = size;
  cursor.number = m_Fill.sectionCount;
  return kOk;
}

int CBaseBson::AllocItem(SectionKind kind, uint32_t itemSize, uint8_t*& pointer, uint32_t& handle) {
  SectionCursor& cursor = CursorOf(kind);
  // Must be worked out before OpenItemSection, which moves the cursor to the new section. The
  // first section of a kind is not a turn, as there is no earlier item to mark.
  const bool turned = cursor.section != nullptr && cursor.used + itemSize > cursor.size;
  if (cursor.section == nullptr || turned) {
    if (int rc = OpenItemSection(kind, cursor); rc != kOk) return rc;
  }
  pointer = cursor.section + cursor.used;
  std::memset(pointer, 0, itemSize);
  handle = MakeSectionHandle(cursor.number, cursor.used);
  cursor.used += itemSize;
  m_Fill.totalUsed += itemSize;
  if (kind == SectionKind::kNode) {
    // m_pLastNode still points into the closed section here, so the mark must be set before the
    // pointer moves on.
    if (turned) m_pLastNode[kNodeMarkByte] |= kNodeContinues;
    m_pLastNode = pointer;
  } else {
    if (turned) {
      // Cells are marked on both sides of the turn, and the mark replaces the whole byte, whereas
      // a node keeps its other bits.
      m_pLastCell[kCellMarkByte] = kCellLastOfSection;
      pointer[kCellMarkByte] = kCellFirstOfSection;
    }
    m_pLastCell = pointer;
  }
  return kOk;
}

int CBaseBson::AllocNodeSpace(uint8_t*& pointer, uint32_t& handle) {
  CBaseBson* root = Root();
  if (root != this) return root->AllocNodeSpace(pointer, handle);
  return AllocItem(SectionKind::kNode, kNodeSize, pointer, handle);
}

int CBaseBson::AllocValueSpace(uint8_t*& pointer, uint32_t& handle) {
  CBaseBson* root = Root();
  if (root != this) return root->AllocValueSpace(pointer, handle);
  return AllocItem(SectionKind::kCell, kCellSize, pointer, handle);
}

int CBaseBson::GrowTempSectionTable() {
  const uint32_t old = m_nTempSectionCapacity;
  // Capacities run 4, 8, 16 up to 0x8000, which still fits the 16-bit field; doubling once more
  // would turn it into 0.
  const uint32_t capacity = old == 0 ? 4 : old < 0x4000 ? old * 2 : 0x8000;
  uint8_t** table = nullptr;
  if (int rc = ExtendIndexTable(capacity, table); rc != kOk) return rc;
  // All old slots are copied, not just those in use, because slots past the count may hold blocks
  // kept for reuse.
  if (old > 0) std::memcpy(table, m_pTempSections, sizeof(uint8_t*) * old);
  m_pTempSections = table;
  m_nTempSectionCapacity = static_cast<uint16_t>(capacity);
  return kOk;
}

// The count is raised last, so after a failure the temp section being filled stays current.
int CBaseBson::NewTempSection(uint32_t n) {
  TRELUN_DCHECK(m_bFrozen != 0);
  if (m_nTempSectionNum >= kMaxTempSections) return kOutOfMemory;
  if (n > kMaxRequest) return kOutOfMemory;
  const uint32_t index = m_nTempSectionNum;
  // A slot past the count may still hold a block from earlier use, which is taken again instead of
  // asking the pool.
  uint8_t* kept = index < m_nTempSectionCapacity ? m_pTempSections[index] : nullptr;
  uint32_t size = m_nUnit;
  if (n > m_nUnit) {
    // Rounds up to a multiple of 8 KiB: 70000 becomes 73728. The limit on n above keeps the sum
    // from wrapping.
    size = (n + kTempSectionRounding - 1) & ~(kTempSectionRounding - 1);
    // A kept block is counted on for one unit only, so it cannot serve a larger item. Its slot is
    // cleared at once, so that a failure further down leaves no pointer to a freed block.
    if (kept != nullptr) {
      m_BlockPool.Free(kept);
      m_pTempSections[index] = kept = nullptr;
    }
  }
  if (kept != nullptr) {
    m_pCurrentTempSection = kept;
    m_nTempSize = m_nUnit;
  } else {
    // Grows one slot early: with 4 slots, the fourth section (index 3) already moves the table to
    // 8.
    if (index + 1 >= m_nTempSectionCapacity) {
      if (int rc = GrowTempSectionTable(); rc != kOk) return rc;
    }
    void* block = m_BlockPool.Alloc(size);
    if (block == nullptr) return kOutOfMemory;
    m_pTempSections[index] = m_pCurrentTempSection = static_cast<uint8_t*>(block);
    m_nTempSize = size;
  }
  m_nTempUsed = 0;
  m_nTempSectionNum = static_cast<uint16_t>(index + 1);
  return kOk;
}

// Temp sections have no header, so the first item lies at offset 0. Their bytes are not added to
// the total used.
int CBaseBson::AllocTempSpace(uint32_t n, uint8_t*& pointer, uint32_t& handle) {
  if (!m_bFrozen) return kOutOfMemory;
  // A temp handle keeps 16 bits of offset, so no item starts beyond them.
  if (m_pCurrentTempSection == nullptr || uint64_t{m_nTempUsed} + n > m_nTempSize ||
      m_nTempUsed > kMaxItemOffset) {
    if (int rc = NewTempSection(n); rc != kOk) return rc;
  }
  pointer = m_pCurrentTempSection + m_nTempUsed;
  std::memset(pointer, 0, n);
  handle = MakeTempHandle(m_nTempSectionNum, m_nTempUsed);
  m_nTempUsed += n;
  return kOk;
}

uint8_t* CBaseBson::TempItemAddress(uint32_t handle) const {
  const uint32_t n = TempHandleSection(handle);
  // Temp sections are numbered from 1, and slots of a grown table are null until a block is put in
  // them, so both the number and the slot are tested.
  if (n < 1 || n > m_nTempSectionCapacity || m_pTempSections == nullptr || m_pTempSections[n - 1] == nullptr) {
    return nullptr;
  }
  return m_pTempSections[n - 1] + HandleOffset(handle);
}

}  // namespace trelun
