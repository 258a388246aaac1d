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

#include "core/common/dcheck.h"
#include "core/common/result_codes.h"
#include "core/document/buffer_section.h"
#include "core/document/document_fill.h"
#include "core/memory/arena_pool.h"
#include "core/memory/block_pool.h"
#include "core/memory/block_source.h"

namespace trelun {

namespace testing {
class TestBson;
}  // namespace testing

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
  // Largest item, section or main buffer asked for (1 GiB, the largest packet a
  // client may send); larger requests answer kOutOfMemory before any memory is
  // touched.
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
  [[nodiscard]] virtual int ExtendMainBuffer(uint32_t n);
  // Adds a section of at least `size` bytes from the own block pool.
  [[nodiscard]] virtual int AllocBufferSection(uint32_t size, uint8_t*& section);
  virtual uint32_t GetUsedSize() const { return m_Fill.totalUsed - m_nBaseOffset; }
  // A plain buffer does not resolve handles: it answers 1 (kFailed) and
  // leaves the pointer untouched. The session arena resolves them.
  [[nodiscard]] virtual int ConvertAddrID2Addr(uint32_t handle, uint8_t*& pointer);
  // Bytes from the item a handle names to the end of its section; 0 for a
  // handle that names none (a plain buffer resolves no handles).
  virtual uint32_t ItemRoom(uint32_t) { return 0; }
  // A plain buffer leaves the pointer untouched; the session arena answers.
  virtual void GetBufferSection(uint32_t number, uint8_t*& pointer);
  // Fills the used sizes and next fields of all sections for serialising.
  virtual void SetSectionOffsets();
  // Pointer of a main-buffer offset; null for "no item" (0 and 0xFFFFFFFF
  // after the base offset) and for offsets outside the main buffer.
  virtual uint8_t* ConvertOffset2Addr(uint32_t offset) const;
  // The document data, or null when the buffer has none of its own.
  virtual uint8_t* GetBuffer() const { return m_bDetached ? nullptr : m_pData; }
  [[nodiscard]] int AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp = 1) override;
  void FreeBlock(void* block, uint64_t token) override;

  // ---- Main buffer ----
  // A new main buffer for at least n data bytes, its blocks from `parent` when
  // given (kBadArgument for a parent that draws on this buffer). Meant for an
  // empty buffer: sections are given up with it.
  [[nodiscard]] int AllocMainBuffer(CBaseBson* parent, uint32_t n);
  // n zeroed bytes at the end of the main buffer. With `pointer` null on entry,
  // a new item (in a TempSection when the main buffer is full and the document
  // frozen; its temp handle is then the offset); with `pointer` set, the item
  // that ends the main buffer is re-sized (kBadArgument if it would not fit).
  [[nodiscard]] int AllocBuffer(uint32_t n, uint32_t& offset, uint8_t*& pointer);

  // ---- Sections (always on the root of the chain) ----
  [[nodiscard]] int AllocStringSpace(uint32_t n, uint32_t& handle, uint8_t*& pointer);
  [[nodiscard]] int AllocNodeSpace(uint8_t*& pointer, uint32_t& handle);
  [[nodiscard]] int AllocValueSpace(uint8_t*& pointer, uint32_t& handle);
  // Section n (1-based) of the root, null for 0 or beyond the count.
  uint8_t* GetSectionPointer(uint32_t number) const;
  // count << 16 | end of the last section (low 16 bits); 0 without sections.
  uint32_t GetCurrentSectionHandle() const;

  // ---- TempSections (only once frozen) ----
  // Opens the next temp section, for at least n bytes; only on a frozen
  // document.
  [[nodiscard]] int NewTempSection(uint32_t n);
  // n zeroed bytes in the current temp section (3 when not frozen).
  [[nodiscard]] int AllocTempSpace(uint32_t n, uint8_t*& pointer, uint32_t& handle);

  // ---- Scratch memory, never serialised ----
  [[nodiscard]] int AllocTempBuffer(uint32_t n, uint8_t*& pointer, bool zeroFill);
  // A zeroed table of n pointers from the buffer's index pages.
  [[nodiscard]] int ExtendIndexTable(uint32_t n, uint8_t**& table);

  // ---- Serialised form: main data, then every section in number order ----
  // Fills the section fields and the head words of the first record (which must
  // exist: kBadArgument otherwise).
  [[nodiscard]] int PrepareForSend();
  // Bytes of the serialised document (after PrepareForSend).
  uint32_t GetSerializedSize() const;
  // PrepareForSend, then copies the document to `output` (not null);
  // memory_result::kOutputTooSmall when `size` is too small.
  [[nodiscard]] int CopySerialized(uint8_t* output, uint32_t size, uint32_t& copied);
  // The room in front of the data for the protocol header, or null.
  uint8_t* GetHeaderRoom() const;

  // ---- Settings and state ----
  // Sections and handle lookups go to the last buffer of the root chain; a root
  // that would close a loop is refused with kBadArgument.
  [[nodiscard]] int SetRoot(CBaseBson* root);
  CBaseBson* Root();
  const CBaseBson* Root() const;
  // Offsets handed out and resolved from now on are relative to `offset`,
  // which lies inside the main data (at most Length()).
  void SetBaseOffset(uint32_t offset);
  uint32_t BaseOffset() const { return m_nBaseOffset; }
  CBaseBson* Parent() const { return m_pParent; }
  uint32_t Length() const { return m_Fill.length; }
  uint32_t Capacity() const { return m_Fill.capacity; }
  uint32_t FreeBytes() const { return m_Fill.freeBytes; }
  uint32_t TotalUsed() const { return m_Fill.totalUsed; }
  uint16_t SectionCount() const { return m_Fill.sectionCount; }
  uint16_t TempSectionCount() const { return m_nTempSectionNum; }
  uint32_t TempAreaSize() const { return m_nTempAreaSize; }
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
  // ---- For the session arena, which works inside one outside buffer ----
  // The data of an empty buffer (after Reset) is `size` bytes at `data`, all
  // of them free main buffer, owned outside; blocks come from `parent` (null:
  // the own pool). A detached buffer has no document of its own (GetBuffer
  // answers null). Not frozen.
  void BindOutsideBuffer(CBaseBson* parent, uint8_t* data, uint32_t size, bool detached);
  // The document already at the start of the bound data: a main part of
  // `length` bytes, `total` bytes with its sections (at most FreeBytes()),
  // the first section at `firstSectionOffset`.
  void TakeOverDocument(uint32_t length, uint32_t total, uint32_t firstSectionOffset);
  // Appends a received section (its kind and used size already checked) as
  // the next section number and makes it current for its kind; being full,
  // the next item of its kind opens a new section.
  [[nodiscard]] int TakeOverSection(uint8_t* section);
  // Sets aside n bytes at the end of the main buffer (temp and check areas,
  // tail blocks): n is at most the capacity and the free bytes.
  void ClaimMainBytes(uint32_t n);
  // The main buffer may use `capacity` bytes again, all behind its data free
  // (at least Length()).
  void ReopenMainBuffer(uint32_t capacity);
  // Takes n of the free bytes behind the data (a section or a temp section
  // carved from the buffer of a frozen arena): n is at most FreeBytes().
  void TakeFreeBytes(uint32_t n);
  // The data offset at which the free bytes begin; only before a freeze,
  // which sets the capacity to the length.
  uint32_t FreeBytesStart() const;
  // The temp buffer area in outside memory (no token); null for none.
  void PlaceTempArea(uint8_t* area, uint32_t size);

  // Room in the section table for one more section: kOutOfMemory at the section
  // limit.
  [[nodiscard]] int ReserveSectionSlot();
  // Appends a section with a slot reserved, its header zeroed, as the next
  // section number, and counts the header.
  void AddSection(uint8_t* section);
  // Section `number` (1 to SectionCount()) of this buffer's own table.
  uint8_t* SectionAt(uint32_t number) const {
    TRELUN_DCHECK(number >= 1 && number <= m_Fill.sectionCount);
    return m_pSectionTable[number - 1];
  }
  // Bytes of a section that items may occupy: all of it while it is being
  // filled, its used size once it is closed or was received.
  uint32_t SectionExtent(const uint8_t* section) const;
  // Chains sections received + 1 to SectionCount() behind the main part, in
  // number order, with their fill written; sections 1 to `received` lie
  // inside the main part and keep their fields, the last of them pointing
  // at the first chained one.
  void ChainSectionsBehindMain(uint32_t received);
  // Points the last-node and last-cell marks at the last items of the
  // current sections (after they were taken over or set back), so that the
  // next section turn marks the right item.
  void PointAtLastItems();
  // The item a temp handle names, or null when its temp section does not exist.
  uint8_t* TempItemAddress(uint32_t handle) const;
  // Forgets sections and temp sections and empties both pools; the main
  // buffer and its counters stay.
  void ReleaseSectionsAndPools();
  // Forgets every section and temp section, whose blocks stay with the pool;
  // a frozen document's freeze goes on without them, and marks taken before
  // can no longer be rewound to.
  void ForgetSections();
  // Frees the index pages but the inline one; the tables in them (sections,
  // temp sections and the arena's own) must be forgotten with them.
  void FreeIndexPages();

  // Freezes the document at its present fill: the main buffer takes nothing
  // more (its capacity becomes its length) and later items of the main
  // buffer go to temp sections. Gives the mark of the freeze; a frozen
  // document keeps the mark of its freeze.
  const ArenaMark& FreezeFill();
  // Sets a frozen document back to `mark`, taken from this buffer during
  // its present freeze, and thaws it.
  void ThawTo(const ArenaMark& mark);

  uint8_t* Data() const { return m_pData; }
  bool IsDetached() const { return m_bDetached != 0; }
  // The next buffer of the root chain, null at the root.
  CBaseBson* RootLink() const { return m_pRoot; }

 private:
  // The document tests fake section counts that real sections would need
  // gigabytes for.
  friend class testing::TestBson;

  SectionCursor& CursorOf(SectionKind kind);
  const SectionCursor* CursorOf(SectionKind kind) const;
  // The used size of a section: the cursor's fill while it is current.
  uint32_t UsedSizeOf(const uint8_t* section) const;
  void ReleaseMainBlocks();
  void ReleaseAllMemory();
  [[nodiscard]] int GrowSectionTable();
  [[nodiscard]] int GrowTempSectionTable();
  [[nodiscard]] int OpenItemSection(SectionKind kind, SectionCursor& cursor);
  [[nodiscard]] int AllocItem(SectionKind kind, uint32_t itemSize, uint8_t*& pointer, uint32_t& handle);

  uint8_t* m_pMainBlock = nullptr;  // the main block when taken through AllocBlock: header room, then data
  uint64_t m_nMainToken = 0;        // its AllocBlock token
  CBaseBson* m_pRoot = nullptr;     // next buffer of the root chain, null at the root
  CBaseBson* m_pParent = nullptr;   // where AllocBlock takes blocks; null: the own block pool
  uint8_t* m_pData = nullptr;       // document offset 0: the main buffer's data
  uint32_t m_nBaseOffset = 0;       // data position that offsets handed out count from
  int m_nOwnership = kDataOutside;  // who owns m_pData (kDataOutside, kDataOutsideHeap, kDataOwnBlocks)
  uint32_t m_nUnit = kDefaultUnit;  // size of a new section or temp section
  DocumentFill m_Fill;              // counters of the main buffer, the section count and cursors

  uint32_t m_bFrozen = 0;        // 1 while frozen: a full main buffer sends items to temp sections
  uint32_t m_nFreezeNumber = 0;  // counts freezes (and sections forgotten while frozen): tells stale marks apart
  ArenaMark m_FreezeMark;        // the fill when the present freeze began

  uint8_t** m_pTempSections = nullptr;       // temp section table (index pages); slots past the count keep their blocks
  uint16_t m_nTempSectionCapacity = 0;       // slots of that table
  uint16_t m_nTempSectionNum = 0;            // temp sections in use
  uint8_t* m_pCurrentTempSection = nullptr;  // the temp section being filled
  uint32_t m_nTempUsed = 0;                  // bytes of it taken
  uint32_t m_nTempSize = 0;                  // bytes it holds

  uint8_t* m_InlineSections[kInlineSectionSlots] = {};  // the section table until it outgrows these slots
  uint8_t** m_pSectionTable = m_InlineSections;         // section n at index n - 1
  int32_t m_nSectionCapacity = kInlineSectionSlots;     // slots of the section table
  uint32_t m_bStringSectionTurned = 0;                  // 1 once a string section was closed, until cleared
  int32_t m_bDetached = 0;                              // 1: the data is not a document of this buffer's own

  uint32_t m_nIndexUsed = 8;                     // bytes taken of the current index page (its first 8 link back)
  uint32_t m_nIndexSize = kInlineIndexPageSize;  // bytes of the current index page
  uint8_t* m_pIndexPage = m_InlineIndexPage;     // the current index page: tables that outgrew their slots
  alignas(8) uint8_t m_InlineIndexPage[kInlineIndexPageSize] = {};  // the first index page, inside the buffer

  uint8_t* m_pLastNode = nullptr;        // last node handed out: marked when the next one turns the section
  uint8_t* m_pLastCell = nullptr;        // last cell handed out: marked the same way
  uint8_t* m_pLastStringItem = nullptr;  // kept for the string builders that ask for it

  uint8_t* m_pTempArea = nullptr;  // the temp buffer area that AllocTempBuffer serves first
  uint64_t m_nTempAreaToken = 0;   // its AllocBlock token (0 inside an outside buffer)
  uint32_t m_nTempAreaSize = 0;    // its bytes
  uint32_t m_nTempAreaUsed = 0;    // bytes of it handed out

  // The block pool outlives the scratch pool that draws on it.
  CBsonBlockPool m_BlockPool;                                    // sections, temp sections, own main blocks
  CTrelunBufferPoolEx2 m_ScratchPool{kScratchBlockSize, this};  // scratch beyond the temp buffer area
};

}  // namespace trelun
