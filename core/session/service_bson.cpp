#include "core/session/service_bson.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <new>

#include "core/document/buffer_section.h"
#include "core/document/document_head.h"
#include "core/document/received_document.h"
#include "core/log/trace.h"
#include "core/memory/memory_results.h"
#include "core/session/temp_result_holder.h"

namespace trelun {

namespace mr = memory_result;

namespace {

constexpr uint32_t kSmallBufferLimit = 0x120000;
constexpr uint32_t kCheckPartGrowth = 64;
constexpr uint32_t kScratchPoolExtra = 224;

constexpr MessageCode kSectionLimitCode = 143001001;
constexpr MessageCode kTempCacheLimitCode = 143002001;
constexpr MessageCode kZeroHandleCode = 143003001;
constexpr MessageCode kSectionBeyondCountCode = 143003002;
constexpr MessageCode kSectionZeroCode = 143003003;
constexpr MessageCode kSectionMissingCode = 143003004;
constexpr MessageCode kOffsetBeyondSectionCode = 143003005;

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
  m_BlockPool.SetLimit(static_cast<int64_t>(memoryLimitMb) * 0x100000);
}

void CServiceBson::SetTempArea(uint32_t offset, uint32_t size) {
  m_pTempArea = m_pData + offset;
  m_nTempAreaToken = 0;
  m_nTempAreaSize = size;
  m_nTempAreaUsed = 0;
}

bool CServiceBson::InsideBuffer(const void* p) const {
  auto* b = static_cast<const uint8_t*>(p);
  return m_bBound != 0 && m_pData != nullptr && b >= m_pData && b < m_pData + m_nWorkSize;
}

// ---- Binding ----

int CServiceBson::AttachWorkBuffer(uint32_t memoryLimitMb, uint8_t* buffer, uint32_t size, uint32_t prefix) {
  Reset();
  LimitBlockPool(memoryLimitMb);
  m_bBound = 1;
  m_bDetached = 0;
  m_bTailBlocksAllowed = 1;
  m_pData = buffer;
  if (prefix != 0 && uint64_t{size} < uint64_t{prefix} + kAttachReserve) return mr::kOutOfMemory;
  m_nTotalUsed = m_nLength = prefix;
  m_nFreeBytes = size - prefix;
  m_nFirstSectionOffset = 0;
  m_nWorkSize = m_nSavedCapacity = m_nCapacity = size;
  m_nOwnership = kDataOutside;
  m_bFrozen = 0;
  if (uint64_t{prefix} + kAttachReserve < size) {
    SetTempArea(size - kAttachReserve, kAttachReserve);
    m_nCapacity = size - kAttachReserve;
    m_nFreeBytes -= kAttachReserve;
  } else {
    m_bTailBlocksAllowed = 0;
    if (uint64_t{prefix} + kSmallTempArea < size) {
      SetTempArea(size - kSmallTempArea, kSmallTempArea);
      m_nCapacity = size - kSmallTempArea;
      m_nFreeBytes -= kSmallTempArea;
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
  StartReceivedDocument(body, size, walk);
  const uint32_t total = walk.total;
  m_pRequestBody = body;
  m_bBound = 1;
  m_pData = body;
  m_bDetached = 0;
  m_nTotalUsed = total;
  m_nCapacity = m_nSavedCapacity = m_nWorkSize = size;
  m_nFreeBytes = size - total;
  m_nLength = HeadMainPartLength(body);
  m_nOwnership = kDataOutside;
  m_bTailBlocksAllowed = 1;
  m_nFirstSectionOffset = HeadFirstSectionOffset(body);
  LimitBlockPool(memoryLimitMb);
  if (uint64_t{size} >= uint64_t{total} + kWorkAreas) {
    SetTempArea(size - kWorkAreas, kTempAreaSize);
    m_nCapacity -= kTempAreaSize;
    m_nFreeBytes -= kTempAreaSize;
  }
  if (uint64_t{size} >= uint64_t{total} + kCheckAreaSize) {
    m_Check[0].area = m_pData + size - kCheckAreaSize;
    m_nCapacity -= kCheckAreaSize;
    m_nFreeBytes -= kCheckAreaSize;
  } else {
    void* block = nullptr;
    uint32_t checkSize = kCheckAreaSize;
    if (int rc = AllocBlock(block, checkSize, m_Check[0].token, 0); rc != mr::kOk) return rc;
    m_Check[0].area = static_cast<uint8_t*>(block);
  }
  m_Check[0].size = kCheckAreaSize;
  m_nTailBoundary = m_nCapacity;

  // The sections, chained by their next fields; each one is full, so the
  // next item of its kind opens a section of the arena's own.
  while (!walk.Done()) {
    uint32_t offset = 0;
    if (int rc = NextReceivedSection(body, walk, offset); rc != mr::kOk) return rc;
    if (m_nBufferSectionNum >= m_nSectionCapacity) {
      if (int rc = GrowSectionTable(); rc != mr::kOk) return rc;
    }
    uint8_t* section = m_pData + offset;
    m_pSectionTable[m_nBufferSectionNum++] = section;
    SectionCursor& cursor = CursorOf(SectionKindOf(section));
    cursor.section = section;
    cursor.used = cursor.size = SectionUsedSize(section);
    cursor.number = static_cast<uint16_t>(walk.checked);
  }
  PointAtLastItems();
  return mr::kOk;
}

void CServiceBson::PointAtLastItems() {
  auto last = [](const SectionCursor& c, uint32_t itemSize) -> uint8_t* {
    if (c.section == nullptr || c.used < kNodeCellItemsStart + itemSize) return nullptr;
    return c.section + c.used - itemSize;
  };
  m_pLastNode = last(m_NodeCursor, kNodeSize);
  m_pLastCell = last(m_CellCursor, kCellSize);
}

int CServiceBson::AttachForeignBuffer(CBaseBson* parent, uint8_t* buffer, uint32_t size, uint32_t tempSize,
                                      bool hasDocument) {
  Reset();
  m_pParent = parent;
  m_bBound = 1;
  m_bDetached = 1;
  m_pData = buffer;
  uint32_t total = 0;
  if (hasDocument) {
    if (size < kDocumentHeadSize) return mr::kBadArgument;
    total = HeadTotalLength(buffer);
    if (total > size || HeadMainPartLength(buffer) > total) return mr::kBadArgument;
    m_pRequestBody = buffer;
    m_nTotalUsed = total;
    m_nLength = HeadMainPartLength(buffer);
    m_nFirstSectionOffset = HeadFirstSectionOffset(buffer);
  }
  m_nCapacity = m_nSavedCapacity = m_nWorkSize = size;
  m_nFreeBytes = size - total;
  m_nOwnership = kDataOutside;
  m_Check[0].size = 0;
  m_nCarvePoint = 0;
  m_bTailBlocksAllowed = 0;
  if (tempSize > 0) {
    if (uint64_t{size} < uint64_t{tempSize} + total) return mr::kOutOfMemory;
    SetTempArea(size - tempSize, tempSize);
    m_nCapacity = size - tempSize;
    m_nFreeBytes -= tempSize;
  }
  m_nTailBoundary = 0;
  return mr::kOk;
}

int CServiceBson::PrepareWorkAreas() {
  // Whatever the pools held is given up with them.
  FreeIndexPages();
  ForgetSections();
  ForgetScratch();
  m_ScratchPool.FreeAll();
  m_BlockPool.FreeAll();
  const uint32_t w = m_nWorkSize;
  m_nCapacity = w;
  m_pTempArea = nullptr;
  m_nTempAreaSize = m_nTempAreaUsed = 0;
  m_nFreeBytes = w - m_nLength;
  if (uint64_t{w} < uint64_t{m_nTotalUsed} + kWorkAreas) return mr::kOutOfMemory;
  SetTempArea(w - kWorkAreas, kTempAreaSize);
  ClearCheckArea();
  m_Check[0].area = m_pData + w - kCheckAreaSize;
  m_Check[0].size = kCheckAreaSize;
  ClearTailBlocks();
  m_nCapacity = m_nTailBoundary = w - kWorkAreas;
  m_nFreeBytes = w - m_nLength - kWorkAreas;
  m_nCarvePoint = m_nLength;
  return mr::kOk;
}

bool CServiceBson::CanCarveTailBlock() const {
  return m_nTailBlockNum < kMaxTailBlocks && m_nFreeBytes > kTailBlockSize &&
         uint64_t{TailReserve()} + kTailBlockSize < m_nTailBoundary;
}

CServiceBson::TailBlock* CServiceBson::CarveTailBlock() {
  m_nCapacity -= kTailBlockSize;
  m_nTailBoundary -= kTailBlockSize;
  m_nFreeBytes -= kTailBlockSize;
  TailBlock* entry = &m_TailBlocks[m_nTailBlockNum++];
  *entry = TailBlock{static_cast<int32_t>(kTailBlockSize), static_cast<int32_t>(m_nTailBoundary), 0, nullptr};
  return entry;
}

void CServiceBson::SaveState() {
  if (m_bFrozen == 1) return;
  if (m_bTailBlocksAllowed != 0) {
    while (m_nTailBlockNum < kMaxTailBlocks && m_nFreeBytes >= kTailBlockSize + 1 &&
           uint64_t{TailReserve()} + kTailBlockSize < m_nTailBoundary) {
      TailBlock* entry = CarveTailBlock();
      entry->next = m_pTailFreeList;
      m_pTailFreeList = entry;
    }
  }
  m_bFrozen = 1;
  m_nSavedCapacity = m_nCapacity;
  m_nSavedLength = m_nLength;
  m_nSavedFree = m_nFreeBytes;
  for (SectionCursor* c : {&m_StringCursor, &m_NodeCursor, &m_CellCursor}) {
    c->savedSection = c->section;
    c->savedUsed = c->used;
    c->savedSize = c->size;
    c->savedNumber = c->number;
  }
  m_nSavedSectionNum = m_nBufferSectionNum;
  m_nSavedFirstSectionOffset = m_nFirstSectionOffset;
  m_nSavedTotal = m_nTotalUsed;
  m_nCapacity = m_nLength;
  m_nCarvePoint = m_nLength;
}

void CServiceBson::RestoreState() {
  m_nCapacity = m_nSavedCapacity;
  m_nLength = m_nSavedLength;
  m_nFreeBytes = m_nSavedFree;
  for (SectionCursor* c : {&m_StringCursor, &m_NodeCursor, &m_CellCursor}) {
    c->section = c->savedSection;
    c->used = c->savedUsed;
    c->size = c->savedSize;
    c->number = c->savedNumber;
  }
  m_nBufferSectionNum = m_nSavedSectionNum;
  m_nFirstSectionOffset = m_nSavedFirstSectionOffset;
  m_nTotalUsed = m_nSavedTotal;
  m_nCarvePoint = 0;
  m_bFrozen = 0;
  PointAtLastItems();
}

// ---- Blocks ----

int CServiceBson::AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp) {
  if (m_pParent != nullptr) return m_pParent->AllocBlock(block, size, token, roundUp);
  if (size <= kTailBlockSize && m_bTailBlocksAllowed != 0) {
    TailBlock* entry = m_pTailFreeList;
    if (entry != nullptr) {
      m_pTailFreeList = entry->next;
    } else if (m_bFrozen == 0 && CanCarveTailBlock()) {
      entry = CarveTailBlock();
    }
    if (entry != nullptr) {
      entry->in_use = 1;
      entry->next = nullptr;
      token = reinterpret_cast<uint64_t>(entry);
      size = kTailBlockSize;
      block = m_pData + entry->offset;
      return mr::kOk;
    }
    if (roundUp != 0) size = 0x10000;
  }
  return CBaseBson::AllocBlock(block, size, token, roundUp);
}

void CServiceBson::FreeBlock(void* block, uint64_t token) {
  // A token names a tail block of this arena's own buffer.
  if (m_pParent == nullptr && token != 0 && m_bBound != 0) {
    auto* entry = reinterpret_cast<TailBlock*>(token);
    entry->in_use = 0;
    entry->next = m_pTailFreeList;
    m_pTailFreeList = entry;
    return;
  }
  CBaseBson::FreeBlock(block, token);
}

int CServiceBson::ExtendMainBuffer(uint32_t) { return 1; }

int CServiceBson::AllocBufferSection(uint32_t size, uint8_t*& section) {
  if (m_nBufferSectionNum >= kMaxBufferSections) {
    Trace("AllocBufferSection", 0, kSectionLimitCode, "Memory allocation failed. Fragment count has reached %d!",
          int{m_nBufferSectionNum});
    return mr::kOutOfMemory;
  }
  if (m_nBufferSectionNum >= m_nSectionCapacity) {
    if (int rc = GrowSectionTable(); rc != mr::kOk) return rc;
  }
  if (m_bFrozen != 0 && m_bBound != 0 && m_nFreeBytes >= size) {
    section = m_pData + m_nCarvePoint;
    m_nFreeBytes -= size;
    m_nCarvePoint += size;
  } else {
    void* block = m_BlockPool.Alloc(size);
    if (block == nullptr) return mr::kOutOfMemory;
    section = static_cast<uint8_t*>(block);
  }
  std::memset(section, 0, sizeof(BufferSectionHeader));
  if (m_nFirstSectionOffset == 0) m_nFirstSectionOffset = m_nTotalUsed;
  m_pSectionTable[m_nBufferSectionNum++] = section;
  m_nTotalUsed += sizeof(BufferSectionHeader);
  return mr::kOk;
}

// ---- Handles ----

int CServiceBson::LogInvalidHandle(uint32_t handle, int32_t code) {
  // These texts exist in Chinese only and are logged whatever the language.
  Trace("ConvertAddrID2Addr", 0, code, "传入的地址非法(nAddrID:%d, nBufferNo:%d, m_nBufferSectionNum:%d)！",
        static_cast<int>(handle), int{HandleSection(handle)}, int{m_nBufferSectionNum});
  return kInvalidSectionHandle;
}

int CServiceBson::ConvertAddrID2Addr(uint32_t handle, uint8_t*& pointer) {
  if (m_pRoot != nullptr) return m_pRoot->ConvertAddrID2Addr(handle, pointer);
  pointer = nullptr;
  if (handle == 0) {
    Trace("ConvertAddrID2Addr", 0, kZeroHandleCode, "传入的地址非法(%d)！", static_cast<int>(handle));
    return kInvalidSectionHandle;
  }
  const uint32_t n = HandleSection(handle);
  if (n > m_nBufferSectionNum) return LogInvalidHandle(handle, kSectionBeyondCountCode);
  if (n == 0) return LogInvalidHandle(handle, kSectionZeroCode);
  uint8_t* section = m_pSectionTable[n - 1];
  if (section == nullptr) return LogInvalidHandle(handle, kSectionMissingCode);
  // Handles are read from documents, received ones too: an offset never
  // leads out of its section.
  if (HandleOffset(handle) >= SectionExtent(section)) return LogInvalidHandle(handle, kOffsetBeyondSectionCode);
  pointer = section + HandleOffset(handle);
  return mr::kOk;
}

uint32_t CServiceBson::SectionExtent(const uint8_t* section) const {
  const SectionCursor* cursor = CursorOf(SectionKindOf(section));
  if (cursor != nullptr && cursor->section == section) return cursor->size;
  return SectionUsedSize(section);
}

void CServiceBson::GetBufferSection(uint32_t number, uint8_t*& pointer) {
  if (m_pRoot != nullptr) {
    m_pRoot->GetBufferSection(number, pointer);
    return;
  }
  pointer = number >= 1 && number <= m_nBufferSectionNum ? m_pSectionTable[number - 1] : nullptr;
}

void CServiceBson::SetSectionOffsets() {
  if (m_pRequestBody == nullptr) {
    CBaseBson::SetSectionOffsets();
    return;
  }
  const uint32_t count = m_nBufferSectionNum;
  const uint32_t received = HeadSectionsInMainPart(m_pData);
  if (received > count) return;
  if (received != 0 && received != count) SetSectionNext(m_pSectionTable[received - 1], m_nLength);
  uint32_t running = m_nLength;
  for (uint32_t i = received + 1; i <= count; ++i) {
    uint8_t* section = m_pSectionTable[i - 1];
    // A section still being filled gets its fill written each time, so a
    // reply may be sent, grown and sent again.
    SetSectionUsedSize(section, UsedSizeOf(section));
    running += SectionUsedSize(section);
    SetSectionNext(section, i == count ? 0 : running);
  }
}

uint8_t* CServiceBson::ConvertOffset2Addr(uint32_t offset) const {
  if (IsTempHandle(offset)) {
    const uint32_t n = TempHandleSection(offset);
    if (n < 1 || n > m_nTempSectionCapacity || m_pTempSections == nullptr || m_pTempSections[n - 1] == nullptr) {
      return nullptr;
    }
    return m_pTempSections[n - 1] + HandleOffset(offset);
  }
  if ((offset == 0 && m_nBaseOffset == 0) || m_pData == nullptr) return nullptr;
  const uint64_t position = uint64_t{offset} + m_nBaseOffset;
  // An attached arena may hand out any place of its buffer; a plain one only
  // what lies inside its main block.
  const uint64_t limit = m_bBound != 0 ? m_nWorkSize : m_nCapacity;
  return position < limit ? m_pData + position : nullptr;
}

uint8_t* CServiceBson::GetBuffer() const { return m_bDetached != 0 ? m_pRequestBody : m_pData; }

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
    Trace("AllocTempSection", 0, kTempCacheLimitCode,
          "Memory allocation failed. The number of temporary fragments has reached %d!", int{m_nTempCacheNum});
    return 0;
  }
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
    if (!InsideBuffer(slot)) m_BlockPool.Free(slot);
    slot = nullptr;
  }
  uint8_t* memory;
  if (m_bFrozen == 0 || m_nFreeBytes < size || m_bBound == 0) {
    size = ((size >> 16) + 1) << 16;
    memory = static_cast<uint8_t*>(m_BlockPool.Alloc(size));
    if (memory == nullptr) return 0;
  } else {
    memory = m_pData + m_nCarvePoint;
    m_nCarvePoint += size;
    m_nFreeBytes -= size;
  }
  std::memcpy(memory, &size, sizeof size);  // a later reuse reads it back
  slot = section = memory;
  ++m_nTempCacheNum;
  if (m_nTempCacheNum >= m_nTempCacheCapacity && GrowTempCache() != mr::kOk) return 0;
  return m_nTempCacheNum;
}

void CServiceBson::ForgetScratch() {
  m_pScratch = nullptr;
  m_nScratchSize = 0;
  m_nScratchToken = 0;
}

int CServiceBson::GetScratchBuffer(uint32_t& size, uint8_t*& buffer) {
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
  void* piece = m_ScratchPool.Alloc(size);
  if (piece == nullptr) return mr::kOutOfMemory;
  m_pScratch = buffer = static_cast<uint8_t*>(piece);
  m_nScratchSize = size;
  return mr::kOk;
}

int CServiceBson::AllocCheckSpace(uint32_t n, uint32_t& offset, uint8_t*& pointer) {
  n = (n + 3) & ~3u;
  uint32_t before = 0;  // offsets of the parts before the current one
  for (int part = 0; part < 3; ++part) {
    CheckPart& p = m_Check[part];
    if (part > m_nCheckState) {
      // The next part, made on first use, 64 times the size of the last.
      if (p.area == nullptr) {
        uint32_t size = m_Check[part - 1].size * kCheckPartGrowth;
        if (size == 0) return mr::kOutOfMemory;
        void* block = m_BlockPool.Alloc(size);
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
    if (part == m_nCheckState && uint64_t{n} > p.size) return mr::kOutOfMemory;
    before += p.size;
  }
  return mr::kOutOfMemory;
}

void CServiceBson::RewindTo(uint32_t offset) {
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
  ForgetSections();
  ClearTempCache();
  m_ScratchPool.FreeAll();
  m_BlockPool.FreeAll();
  ClearTailBlocks();
}

void CServiceBson::Reset() {
  // Objects and holders are released whether or not the arena is bound, so
  // nothing registered outlives it.
  ReleaseObjects();
  ForgetScratch();
  ReleaseHolders();
  if (m_bBound != 0) {
    if (m_Check[0].area != nullptr && !InsideBuffer(m_Check[0].area)) FreeBlock(m_Check[0].area, m_Check[0].token);
    ForgetSections();
    ClearTempCache();
    m_nFirstSectionOffset = 0;
    ClearCheckArea();
    m_pTempArea = nullptr;
    m_nTempAreaSize = m_nTempAreaUsed = 0;
  }
  // An outside heap buffer handed to the arena goes with it.
  uint8_t* handedOver = m_nOwnership == kDataOutsideHeap ? m_pData : nullptr;
  m_pRequestBody = nullptr;
  m_pData = nullptr;
  m_nCarvePoint = 0;
  m_nWorkSize = 0;
  CBaseBson::Reset();
  ClearTempCache();
  m_nFirstSectionOffset = 0;
  ClearCheckArea();
  delete m_pNested;
  m_pNested = nullptr;
  std::free(handedOver);
  ClearTailBlocks();
  m_bBound = 0;
  m_bTailBlocksAllowed = 0;
}

}  // namespace trelun
