#pragma once
// CBaseBson: the document buffer in which statements, requests, result sets
// and change lists are built as position-independent documents. Records refer
// to each other by 32-bit offsets and handles, never by pointers, so a
// document can be sent, cached and run again without fix-ups.
//
// Memory of a document:
//   main buffer     one block; its first 112 bytes stay free for the protocol
//                   header, the data behind them is addressed by offsets;
//   BufferSections  numbered pages of strings, 48-byte nodes or 28-byte value
//                   cells, addressed by section handles and serialised behind
//                   the main data (layout in buffer_section.h);
//   TempSections    pages for what is added to a frozen document, addressed by
//                   temp handles (bit 31 set);
//   scratch         a temp buffer area and an arena pool, never serialised.
//
// Every allocation is zeroed and never freed alone; Reset returns everything.
// Blocks come from the parent buffer when one is set, else from the own block
// pool. Pools and buffers that draw their blocks from this buffer must be
// emptied before it is reset or destroyed. A buffer belongs to one thread at a
// time. The session arena derives from this class and overrides its virtual
// operations.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/memory/block_pool.h"
#include "core/document/buffer_section.h"
#include "core/memory/block_source.h"

namespace trelun {

class CBaseBson : public CBlockSource {
 public:
  static constexpr uint32_t kDefaultUnit = 0x10000;
  static constexpr uint16_t kMaxBufferSections = 65535;
  static constexpr uint16_t kMaxTempSections = 0x7FFF;
  static constexpr uint32_t kMaxSectionTable = 65536;
  static constexpr uint32_t kInlineSectionSlots = 8;
  static constexpr uint32_t kInlineIndexPageSize = 1024;
  static constexpr uint32_t kIndexPageUnit = 0x10000;
  static constexpr uint32_t kScratchBlockSize = 0x4000;
  static constexpr uint32_t kTempAreaFromParent = 0x4000;
  static constexpr uint32_t kTempAreaOwn = 0x20000;
  static constexpr uint32_t kTempSectionRounding = 0x2000;
  static constexpr uint32_t kMaxItemOffset = 0xFFFF;
  // Largest item, section or main buffer asked for (1 GiB, the largest packet
  // a client may send); larger requests answer 3 before any memory is touched.
  static constexpr uint32_t kMaxRequest = 0x40000000;

  // Ownership of the main data.
  static constexpr int kDataOutside = 0;      // an outside buffer, left alone
  static constexpr int kDataOutsideHeap = 1;  // an outside heap buffer, deleted on reset
  static constexpr int kDataOwnBlocks = 2;    // blocks taken through AllocBlock

  CBaseBson();
  virtual ~CBaseBson();
  CBaseBson(const CBaseBson&) = delete;
  CBaseBson& operator=(const CBaseBson&) = delete;

  // ---- Overridable operations ----
  // Returns everything; the buffer is empty again.
  virtual void Reset();
  // Replaces the main block by one for at least n data bytes, keeping the data.
  virtual int ExtendMainBuffer(uint32_t n);
  // Adds a section of at least `size` bytes from the own block pool.
  virtual int AllocBufferSection(uint32_t size, uint8_t*& section);
  virtual uint32_t GetUsedSize() const { return m_nTotalUsed - m_nBaseOffset; }
  // A plain buffer does not resolve handles: it answers 1 and leaves the
  // pointer untouched. The session arena resolves them.
  virtual int ConvertAddrID2Addr(uint32_t handle, uint8_t*& pointer);
  // A plain buffer leaves the pointer untouched; the session arena answers.
  virtual void GetBufferSection(uint32_t number, uint8_t*& pointer);
  // Fills the used sizes and next fields of all sections for serialising.
  virtual void SetSectionOffsets();
  // Pointer of a main-buffer offset; null for "no item" (0 and 0xFFFFFFFF
  // after the base offset) and for offsets outside the main buffer.
  virtual uint8_t* ConvertOffset2Addr(uint32_t offset) const;
  // The document data, or null when the buffer has none of its own.
  virtual uint8_t* GetBuffer() const { return m_bDetached ? nullptr : m_pData; }
  int AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp = 1) override;
  void FreeBlock(void* block, uint64_t token) override;

  // ---- Main buffer ----
  // A new main buffer for at least n data bytes, its blocks from `parent`
  // when given (25 for a parent that draws on this buffer). Meant for an
  // empty buffer: sections are given up with it.
  int AllocMainBuffer(CBaseBson* parent, uint32_t n);
  // n zeroed bytes at the end of the main buffer. With `pointer` null on
  // entry, a new item (in a TempSection when the main buffer is full and the
  // document frozen; its temp handle is then the offset); with `pointer` set,
  // the item that ends the main buffer is re-sized (25 if it would not fit).
  int AllocBuffer(uint32_t n, uint32_t& offset, uint8_t*& pointer);

  // ---- Sections (always on the root of the chain) ----
  int AllocStringSpace(uint32_t n, uint32_t& handle, uint8_t*& pointer);
  int AllocNodeSpace(uint8_t*& pointer, uint32_t& handle);
  int AllocValueSpace(uint8_t*& pointer, uint32_t& handle);
  // Section n (1-based) of the root, null for 0 or beyond the count.
  uint8_t* GetSectionPointer(uint32_t number) const;
  // count << 16 | end of the last section (low 16 bits); 0 without sections.
  uint32_t GetCurrentSectionHandle() const;

  // ---- TempSections (only once frozen) ----
  int NewTempSection(uint32_t n);
  int AllocTempSpace(uint32_t n, uint8_t*& pointer, uint32_t& handle);

  // ---- Scratch memory, never serialised ----
  int AllocTempBuffer(uint32_t n, uint8_t*& pointer, bool zeroFill);
  // A zeroed table of n pointers from the buffer's index pages.
  int ExtendIndexTable(uint32_t n, uint8_t**& table);

  // ---- Serialised form: main data, then every section in number order ----
  // Fills the section fields and the head words of the first record (which
  // must exist: 25 otherwise).
  int PrepareForSend();
  // Bytes of the serialised document (after PrepareForSend).
  uint32_t GetSerializedSize() const;
  // PrepareForSend, then copies the document; 1312 when `size` is too small.
  int CopySerialized(uint8_t* output, uint32_t size, uint32_t& copied);
  // The room in front of the data for the protocol header, or null.
  uint8_t* GetHeaderRoom() const;

  // ---- Settings and state ----
  // Sections and handle lookups go to the last buffer of the root chain;
  // a root that would close a loop is refused with 25.
  int SetRoot(CBaseBson* root);
  CBaseBson* Root();
  const CBaseBson* Root() const;
  void SetBaseOffset(uint32_t offset) { m_nBaseOffset = offset; }
  uint32_t BaseOffset() const { return m_nBaseOffset; }
  CBaseBson* Parent() const { return m_pParent; }
  uint32_t Length() const { return m_nLength; }
  uint32_t Capacity() const { return m_nCapacity; }
  uint32_t FreeBytes() const { return m_nFreeBytes; }
  uint32_t TotalUsed() const { return m_nTotalUsed; }
  uint16_t SectionCount() const { return m_nBufferSectionNum; }
  uint16_t TempSectionCount() const { return m_nTempSectionNum; }
  bool IsFrozen() const { return m_bFrozen != 0; }
  bool StringSectionTurned() const { return m_bStringSectionTurned != 0; }
  void ClearStringSectionTurned() { m_bStringSectionTurned = 0; }
  uint8_t* LastNode() const { return m_pLastNode; }
  uint8_t* LastCell() const { return m_pLastCell; }
  uint8_t* LastStringItem() const { return m_pLastStringItem; }
  void SetLastStringItem(uint8_t* item) { m_pLastStringItem = item; }
  CBsonBlockPool& BlockPool() { return m_BlockPool; }
  CTrelunBufferPoolEx2& ScratchPool() { return m_ScratchPool; }

 protected:
  struct SectionCursor {
    uint8_t* section = nullptr;
    uint8_t* savedSection = nullptr;
    uint32_t used = 0;
    uint32_t savedUsed = 0;
    uint32_t size = 0;
    uint32_t savedSize = 0;
    uint16_t number = 0;
    uint16_t savedNumber = 0;
  };

  SectionCursor& CursorOf(SectionKind kind);
  const SectionCursor* CursorOf(SectionKind kind) const;
  // The used size of a section: the cursor's fill while it is current.
  uint32_t UsedSizeOf(const uint8_t* section) const;
  void ForgetSections();
  void ReleaseMainBlocks();
  void ReleaseAllMemory();
  void FreeIndexPages();
  int GrowSectionTable();
  int GrowTempSectionTable();
  int OpenItemSection(SectionKind kind, SectionCursor& cursor);
  int AllocItem(SectionKind kind, uint32_t itemSize, uint8_t*& pointer, uint32_t& handle);

  uint8_t* m_pMainBlock = nullptr;
  uint64_t m_nMainToken = 0;
  CBaseBson* m_pRoot = nullptr;
  CBaseBson* m_pParent = nullptr;
  uint8_t* m_pData = nullptr;
  uint32_t m_nFreeBytes = 0;
  uint32_t m_nSavedFree = 0;
  uint32_t m_nTotalUsed = 0;
  uint32_t m_nSavedTotal = 0;
  uint32_t m_nBaseOffset = 0;
  int m_nOwnership = kDataOutside;
  uint32_t m_nUnit = kDefaultUnit;
  uint32_t m_nSavedCapacity = 0;
  uint32_t m_nCapacity = 0;
  uint32_t m_nSavedLength = 0;
  uint32_t m_nLength = 0;

  uint8_t** m_pTempSections = nullptr;
  uint16_t m_nTempSectionCapacity = 0;
  uint16_t m_nTempSectionNum = 0;
  uint8_t* m_pCurrentTempSection = nullptr;
  uint32_t m_nTempUsed = 0;
  uint32_t m_nTempSize = 0;
  uint32_t m_bFrozen = 0;

  SectionCursor m_StringCursor;
  SectionCursor m_NodeCursor;
  SectionCursor m_CellCursor;

  uint8_t* m_InlineSections[kInlineSectionSlots] = {};
  uint8_t** m_pSectionTable = m_InlineSections;
  int32_t m_nSectionCapacity = kInlineSectionSlots;
  uint16_t m_nBufferSectionNum = 0;
  uint16_t m_nSavedSectionNum = 0;
  uint32_t m_nFirstSectionOffset = 0;
  uint32_t m_nSavedFirstSectionOffset = 0;
  uint32_t m_bStringSectionTurned = 0;
  int32_t m_bDetached = 0;

  uint32_t m_nIndexUsed = 8;
  uint32_t m_nIndexSize = kInlineIndexPageSize;
  uint8_t* m_pIndexPage = m_InlineIndexPage;
  alignas(8) uint8_t m_InlineIndexPage[kInlineIndexPageSize] = {};

  uint8_t* m_pLastNode = nullptr;
  uint8_t* m_pLastCell = nullptr;
  uint8_t* m_pLastStringItem = nullptr;

  uint8_t* m_pTempArea = nullptr;
  uint64_t m_nTempAreaToken = 0;
  uint32_t m_nTempAreaSize = 0;
  uint32_t m_nTempAreaUsed = 0;

  // The block pool outlives the scratch pool that draws on it.
  CBsonBlockPool m_BlockPool;
  CTrelunBufferPoolEx2 m_ScratchPool{kScratchBlockSize, this};
};

}  // namespace trelun
