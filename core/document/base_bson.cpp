#include "core/document/base_bson.h"

#include <cstdlib>
#include <cstring>

#include "core/common/dcheck.h"
#include "core/document/document_head.h"
#include "core/memory/memory_results.h"

namespace trelun {

using namespace memory_result;

namespace {

// n data bytes plus the header room, in whole 64 KB units with one to spare.
uint64_t MainBlockSizeFor(uint64_t n) { return (((n + kCommandHeaderRoom) >> 16) + 1) << 16; }

uint64_t RoundUp(uint64_t n, uint64_t unit) { return (n + unit - 1) / unit * unit; }

}  // namespace

CBaseBson::CBaseBson() = default;

CBaseBson::~CBaseBson() { CBaseBson::Reset(); }

int CBaseBson::AllocBlock(void*& block, uint32_t& size, uint64_t& token, int roundUp) {
  if (m_pParent != nullptr) return m_pParent->AllocBlock(block, size, token, roundUp);
  token = 0;
  block = m_BlockPool.Alloc(size);
  return block != nullptr ? kOk : kOutOfMemory;
}

void CBaseBson::FreeBlock(void* block, uint64_t token) {
  if (m_pParent != nullptr) {
    m_pParent->FreeBlock(block, token);
  } else if (token == 0) {
    m_BlockPool.Free(block);
  }
}

// Gives back the main block and the temp buffer area when they were taken
// through AllocBlock, and an outside heap buffer handed over, and forgets
// them in any case.
void CBaseBson::ReleaseMainBlocks() {
  if (m_nOwnership == kDataOwnBlocks) {
    if (m_pTempArea != nullptr) FreeBlock(m_pTempArea, m_nTempAreaToken);
    if (m_pMainBlock != nullptr) FreeBlock(m_pMainBlock, m_nMainToken);
  } else if (m_nOwnership == kDataOutsideHeap) {
    std::free(m_pData);
  }
  m_pData = nullptr;
  m_pMainBlock = nullptr;
  m_nMainToken = 0;
  m_pTempArea = nullptr;
  m_nTempAreaToken = 0;
  m_nTempAreaSize = m_nTempAreaUsed = 0;
}

// Returns every block: main, scratch, sections and temp sections.
void CBaseBson::ReleaseAllMemory() {
  ReleaseMainBlocks();
  ReleaseSectionsAndPools();
}

void CBaseBson::ReleaseSectionsAndPools() {
  m_ScratchPool.FreeAll();
  ForgetSections();
  m_BlockPool.FreeAll();
}

int CBaseBson::AllocMainBuffer(CBaseBson* parent, uint32_t n) {
  // A parent that draws on this buffer would ask itself for blocks forever.
  for (const CBaseBson* b = parent; b != nullptr; b = b->m_pParent) {
    if (b == this) return kBadArgument;
  }
  ReleaseAllMemory();
  m_nOwnership = kDataOwnBlocks;
  m_pParent = parent;
  const uint64_t wanted = MainBlockSizeFor(n);
  if (wanted > kMaxRequest) return kOutOfMemory;
  uint32_t size = static_cast<uint32_t>(wanted);
  void* block = nullptr;
  if (int rc = AllocBlock(block, size, m_nMainToken, 1); rc != kOk) return rc;
  m_pMainBlock = static_cast<uint8_t*>(block);

  uint32_t areaSize = parent != nullptr ? kTempAreaFromParent : kTempAreaOwn;
  void* area = nullptr;
  if (int rc = AllocBlock(area, areaSize, m_nTempAreaToken, 1); rc != kOk) return rc;
  m_pTempArea = static_cast<uint8_t*>(area);
  m_nTempAreaSize = areaSize;

  std::memset(m_pMainBlock, 0, size);
  m_pData = m_pMainBlock + kCommandHeaderRoom;
  m_Fill.capacity = m_Fill.freeBytes = size - kCommandHeaderRoom;
  return kOk;
}

int CBaseBson::ExtendMainBuffer(uint32_t n) {
  const uint64_t wanted = MainBlockSizeFor(n);
  if (wanted > kMaxRequest) return kOutOfMemory;
  if (wanted - kCommandHeaderRoom < m_Fill.length) return kBadArgument;
  uint32_t size = static_cast<uint32_t>(wanted);
  void* memory = nullptr;
  uint64_t token = 0;
  if (AllocBlock(memory, size, token, 1) != kOk) return kOutOfMemory;
  auto* block = static_cast<uint8_t*>(memory);
  std::memset(block, 0, size);
  if (m_pData != nullptr && m_Fill.length > 0) std::memcpy(block + kCommandHeaderRoom, m_pData, m_Fill.length);
  if (m_nOwnership == kDataOwnBlocks && m_pMainBlock != nullptr) FreeBlock(m_pMainBlock, m_nMainToken);
  m_nOwnership = kDataOwnBlocks;
  m_pMainBlock = block;
  m_nMainToken = token;
  m_pData = block + kCommandHeaderRoom;
  m_Fill.capacity = size - kCommandHeaderRoom;
  m_Fill.freeBytes = m_Fill.capacity - m_Fill.length;
  return kOk;
}

int CBaseBson::AllocBuffer(uint32_t n, uint32_t& offset, uint8_t*& pointer) {
  if (n == 0) {
    offset = 0;
    return kOk;
  }
  if (m_pData == nullptr) {
    const uint64_t first = (uint64_t{n >> 16} + 1) << 16;
    if (first > kMaxRequest) return kOutOfMemory;
    if (int rc = AllocMainBuffer(nullptr, static_cast<uint32_t>(first)); rc != kOk) return rc;
  }
  const uint32_t oldLength = m_Fill.length;
  uint32_t position;
  if (pointer == nullptr) {
    if (uint64_t{m_Fill.length} + n > m_Fill.capacity) return AllocTempSpace(n, pointer, offset);
    position = m_Fill.length;
    m_Fill.length += n;
    m_Fill.totalUsed += n;
  } else {
    if (pointer < m_pData || pointer > m_pData + m_Fill.length) return kBadArgument;
    position = static_cast<uint32_t>(pointer - m_pData);
    if (uint64_t{position} + n > m_Fill.capacity) return kBadArgument;
    m_Fill.totalUsed += position + n - m_Fill.length;
    m_Fill.length = position + n;
  }
  pointer = m_pData + position;
  std::memset(pointer, 0, n);
  m_Fill.freeBytes = m_Fill.freeBytes + oldLength - m_Fill.length;
  offset = position - m_nBaseOffset;
  return kOk;
}

uint8_t* CBaseBson::ConvertOffset2Addr(uint32_t offset) const {
  const uint32_t position = offset + m_nBaseOffset;
  if (position == 0 || position == 0xFFFFFFFFu || m_pData == nullptr || position >= m_Fill.capacity) return nullptr;
  return m_pData + position;
}

int CBaseBson::ConvertAddrID2Addr(uint32_t, uint8_t*&) { return kFailed; }

void CBaseBson::GetBufferSection(uint32_t, uint8_t*&) {}

int CBaseBson::AllocTempBuffer(uint32_t n, uint8_t*& pointer, bool zeroFill) {
  if (m_pTempArea != nullptr && uint64_t{m_nTempAreaUsed} + n <= m_nTempAreaSize) {
    // Pieces keep 8-byte alignment, like the arena pools.
    const uint32_t rounded = static_cast<uint32_t>(RoundUp(n, 8));
    const uint32_t taken = rounded <= m_nTempAreaSize - m_nTempAreaUsed ? rounded : n;
    pointer = m_pTempArea + m_nTempAreaUsed;
    m_nTempAreaUsed += taken;
    if (zeroFill) std::memset(pointer, 0, taken);
    return kOk;
  }
  void* piece = m_ScratchPool.Alloc(n);
  if (piece == nullptr) return kOutOfMemory;
  pointer = static_cast<uint8_t*>(piece);
  if (zeroFill) std::memset(pointer, 0, n);
  return kOk;
}

int CBaseBson::ExtendIndexTable(uint32_t n, uint8_t**& table) {
  const uint64_t bytes = uint64_t{n} * sizeof(uint8_t*);
  if (m_nIndexUsed + bytes >= m_nIndexSize) {
    const uint64_t pageSize = RoundUp(bytes + sizeof(uint8_t*), kIndexPageUnit);
    if (pageSize > kMaxRequest) return kOutOfMemory;
    auto* page = static_cast<uint8_t*>(std::malloc(pageSize));
    if (page == nullptr) return kOutOfMemory;
    std::memcpy(page, &m_pIndexPage, sizeof m_pIndexPage);  // link to the previous page
    m_pIndexPage = page;
    m_nIndexUsed = sizeof(uint8_t*);
    m_nIndexSize = static_cast<uint32_t>(pageSize);
  }
  uint8_t* start = m_pIndexPage + m_nIndexUsed;
  std::memset(start, 0, bytes);
  m_nIndexUsed += static_cast<uint32_t>(bytes);
  table = reinterpret_cast<uint8_t**>(start);
  return kOk;
}

void CBaseBson::FreeIndexPages() {
  while (m_pIndexPage != m_InlineIndexPage && m_pIndexPage != nullptr) {
    uint8_t* previous;
    std::memcpy(&previous, m_pIndexPage, sizeof previous);
    std::free(m_pIndexPage);
    m_pIndexPage = previous;
  }
  m_pIndexPage = m_InlineIndexPage;
  std::memset(m_InlineIndexPage, 0, sizeof(uint8_t*));
  m_nIndexUsed = sizeof(uint8_t*);
  m_nIndexSize = kInlineIndexPageSize;
}

int CBaseBson::SetRoot(CBaseBson* root) {
  for (CBaseBson* b = root; b != nullptr; b = b->m_pRoot) {
    if (b == this) return kBadArgument;
  }
  m_pRoot = root;
  return kOk;
}

CBaseBson* CBaseBson::Root() {
  CBaseBson* b = this;
  while (b->m_pRoot != nullptr) b = b->m_pRoot;
  return b;
}

const CBaseBson* CBaseBson::Root() const { return const_cast<CBaseBson*>(this)->Root(); }

void CBaseBson::SetBaseOffset(uint32_t offset) {
  TRELUN_DCHECK(offset <= m_Fill.length);
  m_nBaseOffset = offset;
}

uint8_t* CBaseBson::GetHeaderRoom() const {
  if (m_pMainBlock == nullptr || m_pData != m_pMainBlock + kCommandHeaderRoom) return nullptr;
  return m_pMainBlock;
}

const ArenaMark& CBaseBson::FreezeFill() {
  if (m_bFrozen != 0) return m_FreezeMark;
  m_bFrozen = 1;
  m_FreezeMark = ArenaMark{m_Fill, this, ++m_nFreezeNumber};
  m_Fill.capacity = m_Fill.length;
  return m_FreezeMark;
}

void CBaseBson::ThawTo(const ArenaMark& mark) {
  TRELUN_DCHECK(m_bFrozen != 0);
  TRELUN_DCHECK(mark.arena == this && mark.freeze == m_nFreezeNumber);
  m_Fill = mark.fill;
  m_bFrozen = 0;
  PointAtLastItems();
}

void CBaseBson::Reset() {
  ReleaseAllMemory();
  m_pParent = nullptr;
  m_Fill = DocumentFill{};
  m_nBaseOffset = 0;
  m_nOwnership = kDataOutside;
  m_bDetached = 0;
  m_bFrozen = 0;
  m_FreezeMark = ArenaMark{};
  FreeIndexPages();
  m_nUnit = kDefaultUnit;
}

}  // namespace trelun
