#pragma once
// CServiceBson: the server's statement arena. It works inside one large
// outside buffer (a session's work buffer or a received request body): its
// main buffer, its sections, cached temporary sections, 16 KiB tail blocks,
// a temp buffer area and the check area are all carved from that buffer,
// and only what does not fit goes to the block pool. A prepared statement
// freezes its arena once bound (Mark); later items then go to temp sections
// and Rewind returns to the frozen point. The arena owns the objects and
// result holders that an execution registers and releases them together on
// Reset. One thread uses an arena at a time.
//
// Sections are added only to a bound arena that holds its own document (not
// a detached one); a nested arena's items go to the root of its chain.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/document/base_bson.h"
#include "core/lists/append_list.h"
#include "core/session/owned_object.h"

namespace trelun {

class CServiceBson : public CBaseBson {
 public:
  static constexpr uint32_t kTailBlockSize = 0x4000;
  static constexpr uint32_t kMaxTailBlocks = 64;
  // Room a work buffer needs beyond its prefix; also the temp buffer area
  // that attaching sets aside.
  static constexpr uint32_t kAttachReserve = 0x48000;
  static constexpr uint32_t kSmallTempArea = 2048;
  static constexpr uint32_t kTempAreaSize = 0x20000;
  static constexpr uint32_t kCheckAreaSize = 0x8000;
  static constexpr uint32_t kWorkAreas = kTempAreaSize + kCheckAreaSize;
  static constexpr uint32_t kMaxTempCache = 65535;
  static constexpr uint32_t kScratchRequestLimit = 0x4000;
  // What AllocTempSection answers when it gives no section.
  static constexpr int kNoTempSection = 0;

  struct TailBlock {
    int32_t size;
    int32_t offset;
    int32_t in_use;
    TailBlock* next;
  };

  CServiceBson();
  ~CServiceBson() override;

  // ---- Binding ----
  // Binds to a session's work buffer (not null) whose first `prefix` bytes
  // already hold items. The block pool is limited to memoryLimitMb MiB (0:
  // none). kOutOfMemory when a prefix leaves less than 0x48000 bytes; a refused
  // buffer leaves the arena unbound.
  [[nodiscard]] int AttachWorkBuffer(uint32_t memoryLimitMb, uint8_t* buffer, uint32_t size, uint32_t prefix);
  // Binds to a received serialised document (head words in its first record)
  // once all of it passed CheckReceivedDocument; kBadArgument when it did not.
  [[nodiscard]] int AttachRequestBuffer(uint32_t memoryLimitMb, uint8_t* body, uint32_t size);
  // Binds a second arena to an outside buffer (not null) whose blocks come from
  // `parent` (another buffer, not null). kBadArgument for a document whose head
  // words do not fit the buffer, kOutOfMemory when the temp area does not fit;
  // either leaves the arena unbound.
  [[nodiscard]] int AttachForeignBuffer(CBaseBson* parent, uint8_t* buffer, uint32_t size, uint32_t tempSize,
                                        bool hasDocument);
  // After parsing, on a bound arena: empties the pools (and with them the
  // temp-section cache) and carves the temp buffer area and the check area from
  // the end of the buffer. kOutOfMemory when they do not fit.
  [[nodiscard]] int PrepareWorkAreas();
  // Freezes the arena (carving free tail blocks first when allowed) and
  // gives the point to rewind to; a frozen arena gives the mark of its
  // freeze again. Sections and cached temporary sections are then carved
  // from the free bytes behind the arena's data.
  [[nodiscard]] ArenaMark Mark();
  // Returns a frozen arena to `mark`, which Mark gave during this freeze,
  // and thaws it; the caller marks it again before its next execution.
  void Rewind(const ArenaMark& mark);

  // ---- Arena memory ----
  // A cached temporary section of at least `size` bytes (at most
  // kMaxRequest); the 1-based index in the cache, or kNoTempSection.
  [[nodiscard]] int AllocTempSection(uint32_t& size, uint8_t*& section);
  // A scratch buffer of at least `size` bytes (at most kMaxRequest:
  // kOutOfMemory beyond), the current one when it is large enough.
  [[nodiscard]] int GetScratchBuffer(uint32_t& size, uint8_t*& buffer);
  // n bytes (rounded up to 4) of check space; offsets run through its three
  // parts in turn and never start at 0. kOutOfMemory when n passes kMaxRequest
  // or fits no part.
  [[nodiscard]] int AllocCheckSpace(uint32_t n, uint32_t& offset, uint8_t*& pointer);
  // The address of n bytes at an offset AllocCheckSpace handed out, or null
  // when they do not lie within the check space in use.
  uint8_t* CheckSpaceAddress(uint32_t offset, uint32_t n) const;
  // Sets the check space back to an offset it handed out (or to its end).
  void RewindTo(uint32_t offset);
  // The offset just behind the last check space handed out.
  uint32_t CheckSpaceEnd() const;
  // The nested arena for sub-statements, made on first use; null without memory.
  CServiceBson* GetNested();

  // ---- Owned objects and result holders ----
  // `object` (not null) is deleted when the arena releases its objects.
  [[nodiscard]] int RegisterObject(OwnedObject* object);
  // `offset` locates a TempResultHolder in this arena.
  [[nodiscard]] int RegisterHolder(uint32_t offset);
  void ReleaseObjects();
  virtual void ReleaseHolders();
  // Releases objects, holders, sections, pools and tail blocks; the main
  // buffer and its counters stay.
  void ReleaseAll();

  // ---- Document buffer operations ----
  void Reset() override;
  // The arena never moves its main buffer: answers 1 (kFailed).
  [[nodiscard]] int ExtendMainBuffer(uint32_t n) override;
  // kOutOfMemory (logged) at the section limit; a frozen arena carves the
  // section from its free bytes while they last.
  [[nodiscard]] int AllocBufferSection(uint32_t size, uint8_t*& section) override;
  // kInvalidSectionHandle (logged) for a handle that is 0, names no section, or
  // whose offset lies beyond its section.
  [[nodiscard]] int ConvertAddrID2Addr(uint32_t handle, uint8_t*& pointer) override;
  // An item of a long value runs past the offsets a handle can name: its
  // section, not the handle space, bounds it.
  uint32_t ItemRoom(uint32_t handle) override;
  void GetBufferSection(uint32_t number, uint8_t*& pointer) override;
  // On a received document only the sections added since are chained
  // behind its main part; the received ones keep their fields.
  void SetSectionOffsets() override;
  uint8_t* ConvertOffset2Addr(uint32_t offset) const override;
  uint8_t* GetBuffer() const override;
  [[nodiscard]] int AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp = 1) override;
  // A token from this arena's AllocBlock names one of its tail blocks in use.
  void FreeBlock(void* block, uint64_t token) override;

  // ---- State, for owners and tests ----
  bool IsBound() const { return m_bBound != 0; }
  bool TailBlocksAllowed() const { return m_bTailBlocksAllowed != 0; }
  void SetTailBlocksAllowed(bool allowed) { m_bTailBlocksAllowed = allowed ? 1 : 0; }
  uint32_t WorkSize() const { return m_nWorkSize; }
  uint32_t TailBoundary() const { return m_nTailBoundary; }
  uint32_t TailBlockCount() const { return m_nTailBlockNum; }
  uint32_t CheckAreaSize() const { return m_Check[0].size; }
  // Bytes used of check part 0, 1 or 2.
  uint32_t CheckAreaUsed(int part) const;
  int32_t CheckState() const { return m_nCheckState; }
  uint32_t CarvePoint() const { return m_nCarvePoint; }
  uint32_t TailReserve() const;
  uint32_t HolderCount() const { return m_Holders.Count(); }
  uint32_t ObjectCount() const { return m_Objects.Count(); }

 private:
  struct CheckPart {
    uint8_t* area = nullptr;
    uint64_t token = 0;
    uint32_t size = 0;
    uint32_t used = 0;
  };

  // Sets the block-pool limit from a session's memory limit.
  void LimitBlockPool(uint32_t memoryLimitMb);
  // Places the temp buffer area at data offset `offset`.
  void SetTempArea(uint32_t offset, uint32_t size);
  // Carves the next tail block from the top of the usable buffer.
  TailBlock* CarveTailBlock();
  bool CanCarveTailBlock() const;
  // Carves every tail block still possible onto the free list.
  void CarveFreeTailBlocks();
  // n bytes at the carve point of a frozen arena, taken from its free bytes.
  uint8_t* CarveFreeBytes(uint32_t n);
  bool InsideBuffer(const void* p) const;
  void ClearTailBlocks();
  void ClearCheckArea();
  void ClearTempCache();
  void ForgetScratch();
  [[nodiscard]] int LogInvalidHandle(uint32_t handle, int32_t code);
  [[nodiscard]] int GrowTempCache();

  uint8_t* m_pRequestBody = nullptr;
  uint32_t m_nCarvePoint = 0;
  uint32_t m_nWorkSize = 0;
  uint32_t m_nTailBoundary = 0;
  uint32_t m_nTailBlockNum = 0;
  TailBlock m_TailBlocks[kMaxTailBlocks] = {};
  TailBlock* m_pTailFreeList = nullptr;

  CheckPart m_Check[3];
  int32_t m_nCheckState = 0;

  uint16_t m_nTempCacheNum = 0;
  uint8_t* m_InlineTempCache[8] = {};
  uint8_t** m_pTempCache = m_InlineTempCache;
  int32_t m_nTempCacheCapacity = 8;

  uint8_t* m_pScratch = nullptr;
  uint32_t m_nScratchSize = 0;
  uint64_t m_nScratchToken = 0;

  CUIntList m_Holders;
  CPointerList m_Objects;
  int32_t m_bTailBlocksAllowed = 0;
  int32_t m_bBound = 0;
  CServiceBson* m_pNested = nullptr;
};

}  // namespace trelun
