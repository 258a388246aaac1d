#include "core/session/service_bson.h"

#include <cstring>
#include <new>

#include "core/common/dcheck.h"
#include "core/document/buffer_section.h"
#include "core/document/document_head.h"
#include "core/document/received_document.h"
#include "core/log/trace.h"
#include "core/memory/memory_results.h"
#include "core/messages/log_entries.h"
#include "core/session/temp_result_holder.h"

namespace trelun {

namespace mr = memory_result;

namespace {

constexpr uint32_t kSmallBufferLimit = 0x120000;
constexpr uint32_t kCheckPartGrowth = 64;
constexpr uint32_t kScratchPoolExtra = 224;


}  // namespace

CServiceBson::CServiceBson() { m_Check[0].used = 1; }

CServiceBson::~CServiceBson() {
  CServiceBson::Reset();
  m_Holders.FreeNodes();
  m_Objects.FreeNodes();
}

uint32_t CServiceBson::TailReserve() const {
  return m_nWorkSize < kSmallBufferLimit ? kAttachReserve : m_nWorkSize / 4;
}

void CServiceBson::LimitBlockPool(uint32_t memoryLimitMb) {
  BlockPool().SetLimit(static_cast<int64_t>(memoryLimitMb) * 0x100000);
}

void CServiceBson::SetTempArea(uint32_t offset, uint32_t size) { PlaceTempArea(Data() + offset, size); }

bool CServiceBson::InsideBuffer(const void* p) const {
  auto* b = static_cast<const uint8_t*>(p);
  return m_bBound != 0 && Data() != nullptr && b >= Data() && b < Data() + m_nWorkSize;
}

// ---- Binding ----

int CServiceBson::AttachWorkBuffer(uint32_t memoryLimitMb, uint8_t* buffer, uint32_t size, uint32_t prefix) {
  TRELUN_DCHECK(buffer != nullptr);
  Reset();
  LimitBlockPool(memoryLimitMb);
  if (prefix != 0 && uint64_t{size} < uint64_t{prefix} + kAttachReserve) return mr::kOutOfMemory;
  m_bBound = 1;
  m_bTailBlocksAllowed = 1;
  BindOutsideBuffer(nullptr, buffer, size, false);
  TakeOverDocument(prefix, prefix, 0);
  m_nWorkSize = size;
  if (uint64_t{prefix} + kAttachReserve < size) {
    SetTempArea(size - kAttachReserve, kAttachReserve);
    ClaimMainBytes(kAttachReserve);
  } else {
    m_bTailBlocksAllowed = 0;
    if (uint64_t{prefix} + kSmallTempArea < size) {
      SetTempArea(size - kSmallTempArea, kSmallTempArea);
      ClaimMainBytes(kSmallTempArea);
    }
  }
  return mr::kOk;
}

int CServiceBson::AttachRequestBuffer(uint32_t memoryLimitMb, uint8_t* body, uint32_t size) {
  Reset();
  // The whole document is checked before any of it is taken over, so a
  // refused one leaves the arena unbound.
  if (int rc = CheckReceivedDocument(body, size); rc != mr::kOk) return rc;
  ReceivedDocumentWalk walk;
  if (int rc = StartReceivedDocument(body, size, walk); rc != mr::kOk) return rc;
  const uint32_t total = walk.total;
  m_pRequestBody = body;
  m_bBound = 1;
  BindOutsideBuffer(nullptr, body, size, false);
  TakeOverDocument(HeadMainPartLength(body), total, HeadFirstSectionOffset(body));
  m_nWorkSize = size;
  m_bTailBlocksAllowed = 1;
  LimitBlockPool(memoryLimitMb);
  if (uint64_t{size} >= uint64_t{total} + kWorkAreas) {
    SetTempArea(size - kWorkAreas, kTempAreaSize);
    ClaimMainBytes(kTempAreaSize);
  }
  if (uint64_t{size} >= uint64_t{total} + kCheckAreaSize) {
    m_Check[0].area = Data() + size - kCheckAreaSize;
    ClaimMainBytes(kCheckAreaSize);
  } else {
    void* block = nullptr;
    uint32_t checkSize = kCheckAreaSize;
    if (int rc = AllocBlock(block, checkSize, m_Check[0].token, 0); rc != mr::kOk) return rc;
    m_Check[0].area = static_cast<uint8_t*>(block);
  }
  m_Check[0].size = kCheckAreaSize;
  m_nTailBoundary = Capacity();

  // The sections, chained by their next fields; each one is full, so the
  // next item of its kind opens a section of the arena's own.
  while (!walk.Done()) {
    uint32_t offset = 0;
    if (int rc = NextReceivedSection(body, walk, offset); rc != mr::kOk) return rc;
    if (int rc = TakeOverSection(body + offset); rc != mr::kOk) return rc;
  }
  PointAtLastItems();
  return mr::kOk;
}

int CServiceBson::AttachForeignBuffer(CBaseBson* parent, uint8_t* buffer, uint32_t size, uint32_t tempSize,
                                      bool hasDocument) {
  TRELUN_DCHECK(parent != nullptr && parent != this && buffer != nullptr);
  Reset();
  uint32_t total = 0;
  if (hasDocument) {
    if (size < kDocumentHeadSize) return mr::kBadArgument;
    total = HeadTotalLength(buffer);
    if (total > size || HeadMainPartLength(buffer) > total) return mr::kBadArgument;
  }
  if (tempSize > 0 && uint64_t{size} < uint64_t{tempSize} + total) return mr::kOutOfMemory;
  m_bBound = 1;
  BindOutsideBuffer(parent, buffer, size, true);
  if (hasDocument) {
    m_pRequestBody = buffer;
    TakeOverDocument(HeadMainPartLength(buffer), total, HeadFirstSectionOffset(buffer));
  }
  m_nWorkSize = size;
  m_Check[0].size = 0;
  m_nCarvePoint = 0;
  m_bTailBlocksAllowed = 0;
  if (tempSize > 0) {
    SetTempArea(size - tempSize, tempSize);
    ClaimMainBytes(tempSize);
  }
  m_nTailBoundary = 0;
  return mr::kOk;
}

int CServiceBson::PrepareWorkAreas() {
  TRELUN_DCHECK(m_bBound != 0);
  // Whatever the pools held is given up with them, and so are the tables
  // that point into them.
  FreeIndexPages();
  ForgetScratch();
  ClearTempCache();
  ReleaseSectionsAndPools();
  const uint32_t w = m_nWorkSize;
  ReopenMainBuffer(w);
  PlaceTempArea(nullptr, 0);
  if (uint64_t{w} < uint64_t{TotalUsed()} + kWorkAreas) return mr::kOutOfMemory;
  SetTempArea(w - kWorkAreas, kTempAreaSize);
  ClearCheckArea();
  m_Check[0].area = Data() + w - kCheckAreaSize;
  m_Check[0].size = kCheckAreaSize;
  ClearTailBlocks();
  ClaimMainBytes(kWorkAreas);
  m_nTailBoundary = Capacity();
  m_nCarvePoint = Length();
  return mr::kOk;
}

bool CServiceBson::CanCarveTailBlock() const {
  return m_nTailBlockNum < kMaxTailBlocks && FreeBytes() > kTailBlockSize &&
         uint64_t{TailReserve()} + kTailBlockSize < m_nTailBoundary;
}

CServiceBson::TailBlock* CServiceBson::CarveTailBlock() {
  ClaimMainBytes(kTailBlockSize);
  m_nTailBoundary -= kTailBlockSize;
  TailBlock* entry = &m_TailBlocks[m_nTailBlockNum++];
  *entry = TailBlock{static_cast<int32_t>(kTailBlockSize), static_cast<int32_t>(m_nTailBoundary), 0, nullptr};
  return entry;
}

void CServiceBson::CarveFreeTailBlocks() {
  while (CanCarveTailBlock()) {
    TailBlock* entry = CarveTailBlock();
    entry->next = m_pTailFreeList;
    m_pTailFreeList = entry;
  }
}

ArenaMark CServiceBson::Mark() {
  if (!IsFrozen()) {
    if (m_bTailBlocksAllowed != 0) CarveFreeTailBlocks();
    // Carving starts behind everything the buffer holds: the main data and,
    // in a received document, the sections behind it.
    m_nCarvePoint = FreeBytesStart();
  }
  return FreezeFill();
}

void CServiceBson::Rewind(const ArenaMark& mark) {
  ThawTo(mark);
  m_nCarvePoint = 0;
}

uint8_t* CServiceBson::CarveFreeBytes(uint32_t n) {
  TRELUN_DCHECK(IsFrozen() && m_bBound != 0);
  uint8_t* carved = Data() + m_nCarvePoint;
  TakeFreeBytes(n);
  m_nCarvePoint += n;
  return carved;
}

// ---- Blocks ----

int CServiceBson::AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp) {
  if (Parent() != nullptr) return Parent()->AllocBlock(block, size, token, roundUp);
  if (size <= kTailBlockSize && m_bTailBlocksAllowed != 0) {
    TailBlock* entry = m_pTailFreeList;
    if (entry != nullptr) {
      m_pTailFreeList = entry->next;
    } else if (!IsFrozen() && CanCarveTailBlock()) {
      entry = CarveTailBlock();
    }
    if (entry != nullptr) {
      entry->in_use = 1;
      entry->next = nullptr;
      token = reinterpret_cast<uint64_t>(entry);
      size = kTailBlockSize;
      block = Data() + entry->offset;
      return mr::kOk;
    }
    if (roundUp != 0) size = 0x10000;
  }
  return CBaseBson::AllocBlock(block, size, token, roundUp);
}

void CServiceBson::FreeBlock(void* block, uint64_t token) {
  // A token names a tail block of this arena's own buffer.
  if (Parent() == nullptr && token != 0 && m_bBound != 0) {
    auto* entry = reinterpret_cast<TailBlock*>(token);
    TRELUN_DCHECK(entry >= m_TailBlocks && entry < m_TailBlocks + m_nTailBlockNum);
    TRELUN_DCHECK(entry->in_use != 0 && block == Data() + entry->offset);
    entry->in_use = 0;
    entry->next = m_pTailFreeList;
    m_pTailFreeList = entry;
    return;
  }
  CBaseBson::FreeBlock(block, token);
}

int CServiceBson::ExtendMainBuffer(uint32_t) { return kFailed; }

int CServiceBson::AllocBufferSection(uint32_t size, uint8_t*& section) {
  TRELUN_DCHECK(m_bBound != 0 && !IsDetached());
  if (SectionCount() >= kMaxBufferSections) {
    Trace("AllocBufferSection", kLogMemoryAllocationFailedInAllocBufferSection, int{SectionCount()});
    return mr::kOutOfMemory;
  }
  if (int rc = ReserveSectionSlot(); rc != mr::kOk) return rc;
  if (IsFrozen() && m_bBound != 0 && FreeBytes() >= size) {
    section = CarveFreeBytes(size);
  } else {
    void* block = BlockPool().Alloc(size);
    if (block == nullptr) return mr::kOutOfMemory;
    section = static_cast<uint8_t*>(block);
  }
  AddSection(section);
  return mr::kOk;
}

// ---- Handles ----

int CServiceBson::LogInvalidHandle(uint32_t handle, LogEntry entry) {
  // These texts exist in Chinese only and are logged whatever the language.
  Trace("ConvertAddrID2Addr", entry, static_cast<int>(handle), int{HandleSection(handle)}, int{SectionCount()});
  return kInvalidSectionHandle;
}

int CServiceBson::ConvertAddrID2Addr(uint32_t handle, uint8_t*& pointer) {
  if (CBaseBson* next = RootLink(); next != nullptr) return next->ConvertAddrID2Addr(handle, pointer);
  pointer = nullptr;
  if (handle == 0) {
    Trace("ConvertAddrID2Addr", kLogConvertAddrID2AddrMessage, static_cast<int>(handle));
    return kInvalidSectionHandle;
  }
  const uint32_t n = HandleSection(handle);
  if (n > SectionCount()) return LogInvalidHandle(handle, kLogHandleSectionBeyondCount);
  if (n == 0) return LogInvalidHandle(handle, kLogHandleSectionZero);
  uint8_t* section = SectionAt(n);
  if (section == nullptr) return LogInvalidHandle(handle, kLogHandleSectionMissing);
  // Handles are read from documents, received ones too: an offset never
  // leads out of its section.
  if (HandleOffset(handle) >= SectionExtent(section)) return LogInvalidHandle(handle, kLogHandleOffsetBeyondSection);
  pointer = section + HandleOffset(handle);
  return mr::kOk;
}

uint32_t CServiceBson::ItemRoom(uint32_t handle) {
  if (CBaseBson* next = RootLink(); next != nullptr) return next->ItemRoom(handle);
  const uint32_t n = HandleSection(handle);
  if (handle == 0 || n == 0 || n > SectionCount()) return 0;
  const uint8_t* section = SectionAt(n);
  if (section == nullptr) return 0;
  const uint32_t extent = SectionExtent(section);
  return HandleOffset(handle) < extent ? extent - HandleOffset(handle) : 0;
}

void CServiceBson::GetBufferSection(uint32_t number, uint8_t*& pointer) {
  if (CBaseBson* next = RootLink(); next != nullptr) {
    next->GetBufferSection(number, pointer);
    return;
  }
  pointer = number >= 1 && number <= SectionCount() ? SectionAt(number) : nullptr;
}

void CServiceBson::SetSectionOffsets() {
  if (m_pRequestBody == nullptr) {
    CBaseBson::SetSectionOffsets();
    return;
  }
  // The received sections inside the main part keep their fields; the head
  // word that counts them is outside input.
  const uint32_t received = HeadSectionsInMainPart(Data());
  if (received > SectionCount()) return;
  ChainSectionsBehindMain(received);
}

uint8_t* CServiceBson::ConvertOffset2Addr(uint32_t offset) const {
  if (IsTempHandle(offset)) return TempItemAddress(offset);
  if ((offset == 0 && BaseOffset() == 0) || Data() == nullptr) return nullptr;
  const uint64_t position = uint64_t{offset} + BaseOffset();
  // An attached arena may hand out any place of its buffer; a plain one only
  // what lies inside its main block.
  const uint64_t limit = m_bBound != 0 ? m_nWorkSize : Capacity();
  return position < limit ? Data() + position : nullptr;
}

uint8_t* CServiceBson::GetBuffer() const { return IsDetached() ? m_pRequestBody : Data(); }

// ---- Temp sections, scratch and check space ----

int CServiceBson::GrowTempCache() {
  const uint32_t capacity = static_cast<uint32_t>(m_nTempCacheCapacity) * 2 > 65536
                                ? 65536
                                : static_cast<uint32_t>(m_nTempCacheCapacity) * 2;
  uint8_t** table = nullptr;
  if (int rc = ExtendIndexTable(capacity, table); rc != mr::kOk) return rc;
  std::memcpy(table, m_pTempCache, sizeof(uint8_t*) * static_cast<size_t>(m_nTempCacheCapacity));
  m_pTempCache = table;
  m_nTempCacheCapacity = static_cast<int32_t>(capacity);
  return mr::kOk;
}

int CServiceBson::AllocTempSection(uint32_t& size, uint8_t*& section) {
  if (m_nTempCacheNum >= kMaxTempCache) {
    Trace("AllocTempSection", kLogMemoryAllocationFailedInAllocTempSection, int{m_nTempCacheNum});
    return kNoTempSection;
  }
  // Larger sizes would wrap when rounded up to 64 KiB units.
  if (size > kMaxRequest) return kNoTempSection;
  uint8_t*& slot = m_pTempCache[m_nTempCacheNum];
  if (slot != nullptr) {
    uint32_t keptSize;
    std::memcpy(&keptSize, slot, sizeof keptSize);
    if (keptSize == 0) keptSize = 0x10000;
    if (keptSize >= size) {
      section = slot;
      size = ((keptSize - 32) >> 16) + 1;
      return ++m_nTempCacheNum;
    }
    if (!InsideBuffer(slot)) BlockPool().Free(slot);
    slot = nullptr;
  }
  uint8_t* memory;
  if (!IsFrozen() || FreeBytes() < size || m_bBound == 0) {
    size = ((size >> 16) + 1) << 16;
    memory = static_cast<uint8_t*>(BlockPool().Alloc(size));
    if (memory == nullptr) return kNoTempSection;
  } else {
    memory = CarveFreeBytes(size);
  }
  std::memcpy(memory, &size, sizeof size);  // a later reuse reads it back
  slot = section = memory;
  ++m_nTempCacheNum;
  if (m_nTempCacheNum >= m_nTempCacheCapacity && GrowTempCache() != mr::kOk) return kNoTempSection;
  return m_nTempCacheNum;
}

void CServiceBson::ForgetScratch() {
  m_pScratch = nullptr;
  m_nScratchSize = 0;
  m_nScratchToken = 0;
}

int CServiceBson::GetScratchBuffer(uint32_t& size, uint8_t*& buffer) {
  // Larger sizes would wrap when the pool's extra bytes are added.
  if (size > kMaxRequest) return mr::kOutOfMemory;
  if (m_pScratch != nullptr && m_nScratchSize >= size) {
    size = m_nScratchSize;
    buffer = m_pScratch;
    return mr::kOk;
  }
  if (m_pScratch == nullptr && size < kScratchRequestLimit) {
    void* block = nullptr;
    uint32_t blockSize = kScratchRequestLimit;
    if (int rc = AllocBlock(block, blockSize, m_nScratchToken, 0); rc != mr::kOk) return rc;
    m_pScratch = buffer = static_cast<uint8_t*>(block);
    m_nScratchSize = size = blockSize;
    return mr::kOk;
  }
  if (m_pScratch != nullptr && m_nScratchToken != 0) FreeBlock(m_pScratch, m_nScratchToken);
  ForgetScratch();
  size = (size & ~0x7Fu) + kScratchPoolExtra;
  void* piece = ScratchPool().Alloc(size);
  if (piece == nullptr) return mr::kOutOfMemory;
  m_pScratch = buffer = static_cast<uint8_t*>(piece);
  m_nScratchSize = size;
  return mr::kOk;
}

int CServiceBson::AllocCheckSpace(uint32_t n, uint32_t& offset, uint8_t*& pointer) {
  // Larger sizes would wrap when rounded up to 4.
  if (n > kMaxRequest) return mr::kOutOfMemory;
  n = (n + 3) & ~3u;
  uint32_t before = 0;  // offsets of the parts before the current one
  for (int part = 0; part < 3; ++part) {
    CheckPart& p = m_Check[part];
    if (part > m_nCheckState) {
      // The next part, made on first use, 64 times the size of the last.
      if (p.area == nullptr) {
        uint32_t size = m_Check[part - 1].size * kCheckPartGrowth;
        if (size == 0) return mr::kOutOfMemory;
        void* block = BlockPool().Alloc(size);
        if (block == nullptr) return mr::kOutOfMemory;
        p.area = static_cast<uint8_t*>(block);
        p.size = size;
        p.token = 0;
      }
      m_nCheckState = part;
    }
    if (part == m_nCheckState && uint64_t{p.used} + n <= p.size) {
      offset = before + p.used;
      pointer = p.area + p.used;
      p.used += n;
      return mr::kOk;
    }
    // A request larger than the part being filled goes on to the next,
    // larger one: a value above part 0's size (a long text of an outer
    // row preloaded for a sub-query) is room like any other.
    before += p.size;
  }
  return mr::kOutOfMemory;
}

uint8_t* CServiceBson::CheckSpaceAddress(uint32_t offset, uint32_t n) const {
  uint32_t before = 0;
  for (int part = 0; part <= m_nCheckState; ++part) {
    const CheckPart& p = m_Check[part];
    if (offset < before + p.size) {
      const uint32_t inside = offset - before;
      return uint64_t{inside} + n <= p.used ? p.area + inside : nullptr;
    }
    before += p.size;
  }
  return nullptr;
}

uint32_t CServiceBson::CheckSpaceEnd() const {
  uint32_t end = 0;
  for (int part = 0; part < m_nCheckState; ++part) end += m_Check[part].size;
  return end + m_Check[m_nCheckState].used;
}

uint32_t CServiceBson::CheckAreaUsed(int part) const {
  TRELUN_DCHECK(part >= 0 && part < 3);
  return m_Check[part].used;
}

void CServiceBson::RewindTo(uint32_t offset) {
  // Offset 0 is never handed out: rewinding there would hand it out next.
  TRELUN_DCHECK(offset >= 1 && offset <= CheckSpaceEnd());
  const uint32_t size0 = m_Check[0].size;
  const uint32_t size1 = m_Check[1].size;
  if (offset < size0) {
    m_Check[0].used = offset;
    m_Check[1].used = m_Check[2].used = 0;
    m_nCheckState = 0;
  } else if (offset - size0 < size1) {
    m_Check[1].used = offset - size0;
    m_Check[2].used = 0;
    m_nCheckState = 1;
  } else {
    m_Check[2].used = offset - size0 - size1;
    m_nCheckState = 2;
  }
}

void CServiceBson::ClearCheckArea() {
  for (CheckPart& p : m_Check) p = CheckPart{};
  m_Check[0].used = 1;
  m_nCheckState = 0;
}

CServiceBson* CServiceBson::GetNested() {
  if (m_pNested == nullptr) m_pNested = new (std::nothrow) CServiceBson();
  return m_pNested;
}

// ---- Owned objects and holders ----

int CServiceBson::RegisterObject(OwnedObject* object) {
  TRELUN_DCHECK(object != nullptr);
  return m_Objects.Add(object);
}

int CServiceBson::RegisterHolder(uint32_t offset) {
  TRELUN_DCHECK(ConvertOffset2Addr(offset) != nullptr);
  return m_Holders.Add(offset);
}

void CServiceBson::ReleaseObjects() {
  m_Objects.ForEach([](void* object) { delete static_cast<OwnedObject*>(object); });
  m_Objects.Clear();
}

void CServiceBson::ReleaseHolders() {
  m_Holders.ForEach([this](uint32_t offset) {
    uint8_t* place = ConvertOffset2Addr(offset);
    if (place == nullptr) return;
    // Holders lie at any byte offset of the document: work on a copy.
    TempResultHolder holder;
    std::memcpy(&holder, place, sizeof holder);
    TempResultHolder::Release(&holder);
    std::memcpy(place, &holder, sizeof holder);
  });
  m_Holders.Clear();
}

void CServiceBson::ClearTempCache() {
  std::memset(m_InlineTempCache, 0, sizeof m_InlineTempCache);
  m_pTempCache = m_InlineTempCache;
  m_nTempCacheCapacity = 8;
  m_nTempCacheNum = 0;
}

void CServiceBson::ClearTailBlocks() {
  m_nTailBoundary = 0;
  m_pTailFreeList = nullptr;
  m_nTailBlockNum = 0;
  std::memset(m_TailBlocks, 0, sizeof m_TailBlocks);
}

void CServiceBson::ReleaseAll() {
  ReleaseObjects();
  ForgetScratch();
  ReleaseHolders();
  ClearTempCache();
  ReleaseSectionsAndPools();
  ClearTailBlocks();
}

void CServiceBson::Reset() {
  // Objects and holders are released whether or not the arena is bound, so
  // nothing registered outlives it.
  ReleaseObjects();
  ForgetScratch();
  ReleaseHolders();
  if (m_bBound != 0 && m_Check[0].area != nullptr && !InsideBuffer(m_Check[0].area)) {
    FreeBlock(m_Check[0].area, m_Check[0].token);
  }
  // The scratch pool hands its tail blocks back while the buffer they lie in
  // is still known; the document buffer's reset forgets it. (The block pool
  // stays: it still holds the main block, which that reset gives back.)
  ClearTempCache();
  ScratchPool().FreeAll();
  m_pRequestBody = nullptr;
  m_nCarvePoint = 0;
  m_nWorkSize = 0;
  // The document buffer's reset also hands back an outside heap buffer.
  CBaseBson::Reset();
  ClearCheckArea();
  delete m_pNested;
  m_pNested = nullptr;
  ClearTailBlocks();
  m_bBound = 0;
  m_bTailBlocksAllowed = 0;
}

}  // namespace trelun
