#include "core/memory/arena_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace trelun {

CTrelunBufferPool::~CTrelunBufferPool() { ReturnAllBlocks(); }

PoolBlock* CTrelunBufferPool::ObtainBlock(uint32_t size) {
  auto* block = static_cast<PoolBlock*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  *block = PoolBlock{size, kPoolBlockHeaderSize, 0, nullptr};
  return block;
}

void CTrelunBufferPool::ReturnBlock(PoolBlock* block) { std::free(block); }

void* CTrelunBufferPool::TakePiece(PoolBlock* block, uint32_t n) {
  void* piece = block->Bytes() + block->used;
  block->used += n;
  return piece;
}

void CTrelunBufferPool::PushRetired(PoolBlock* block) {
  block->next = m_pRetiredBlocks;
  m_pRetiredBlocks = block;
}

void CTrelunBufferPool::PushActive(PoolBlock* block) {
  block->next = m_pActiveBlocks;
  m_pActiveBlocks = block;
}

void* CTrelunBufferPool::Alloc(uint32_t n) {
  if (n > kMaxRequest) return nullptr;
  return AllocFromBlocks(RoundRequest(n));
}

void* CTrelunBufferPool::AllocZero(uint64_t n) {
  if (n > kMaxRequest) return nullptr;
  void* piece = Alloc(static_cast<uint32_t>(n));
  if (piece != nullptr) std::memset(piece, 0, n);
  return piece;
}

uint32_t CTrelunBufferPool::SetBlockSize(uint32_t n) {
  m_nPoolBlockSize = n + 40;
  return m_nPoolBlockSize;
}

// A request that no ordinary block can hold gets a block of its own, which
// goes straight to the retired list: nothing else will fit in it.
void* CTrelunBufferPool::AllocOversize(uint32_t n) {
  PoolBlock* block = ObtainBlock(n + kPoolBlockHeaderSize);
  if (block == nullptr) return nullptr;
  void* piece = TakePiece(block, n);
  PushRetired(block);
  return piece;
}

// Walks the active list behind its head for a block with room, retiring the
// nearly full blocks passed on the way.
PoolBlock* CTrelunBufferPool::FindRoomBehindHead(uint32_t n) {
  PoolBlock* prev = m_pActiveBlocks;
  PoolBlock* cur = prev->next;
  while (cur != nullptr) {
    if (Fits(cur, n)) return cur;
    if (NearlyFull(cur)) {
      prev->next = cur->next;
      PushRetired(cur);
    } else {
      prev = cur;
    }
    cur = prev->next;
  }
  return nullptr;
}

void* CTrelunBufferPool::AllocFromBlocks(uint32_t n) {
  const uint32_t whole = n + kPoolBlockHeaderSize;
  if (m_pActiveBlocks == nullptr) {
    PoolBlock* block = ObtainBlock(std::max(whole, m_nPoolBlockSize));
    if (block == nullptr) return nullptr;
    PushActive(block);
    return TakePiece(block, n);
  }
  PoolBlock* head = m_pActiveBlocks;
  if (Fits(head, n)) return TakePiece(head, n);

  // Blocks kept by Reset (former oversize ones among them) are searched for
  // every request, so repeated work finds its memory again.
  PoolBlock* found = FindRoomBehindHead(n);
  if (NearlyFull(head)) {
    m_pActiveBlocks = head->next;
    PushRetired(head);
  }
  if (found != nullptr) return TakePiece(found, n);
  if (whole > m_nPoolBlockSize) return AllocOversize(n);

  PoolBlock* block = ObtainBlock(m_nPoolBlockSize);
  if (block == nullptr) return nullptr;
  PushActive(block);
  return TakePiece(block, n);
}

// Every block becomes empty; the retired ones move to the head of the active
// list, so the next requests reuse them first.
void CTrelunBufferPool::Reset() {
  for (PoolBlock* block = m_pActiveBlocks; block != nullptr; block = block->next) {
    block->used = kPoolBlockHeaderSize;
  }
  while (m_pRetiredBlocks != nullptr) {
    PoolBlock* block = m_pRetiredBlocks;
    m_pRetiredBlocks = block->next;
    block->used = kPoolBlockHeaderSize;
    PushActive(block);
  }
}

void CTrelunBufferPool::ReturnAllBlocks() {
  for (PoolBlock** list : {&m_pActiveBlocks, &m_pRetiredBlocks}) {
    while (*list != nullptr) {
      PoolBlock* block = *list;
      *list = block->next;
      ReturnBlock(block);
    }
  }
}

void CTrelunBufferPool::FreeAll() { ReturnAllBlocks(); }

CTrelunBufferPoolEx2::~CTrelunBufferPoolEx2() {
  if (HasBlocks()) CTrelunBufferPoolEx2::FreeAll();
}

void CTrelunBufferPoolEx2::SetParent(CBlockSource* parent) {
  if (parent == m_pParent) return;
  if (HasBlocks()) FreeAll();
  m_pParent = parent;
}

PoolBlock* CTrelunBufferPoolEx2::ObtainBlock(uint32_t size) {
  if (m_pParent == nullptr) return CTrelunBufferPool::ObtainBlock(size);
  void* memory = nullptr;
  uint64_t token = 0;
  const uint32_t wanted = size;
  if (m_pParent->AllocBlock(memory, size, token, 1) != kOk || memory == nullptr) return nullptr;
  if (size < wanted) {  // a source must never give less than asked
    m_pParent->FreeBlock(memory, token);
    return nullptr;
  }
  auto* block = static_cast<PoolBlock*>(memory);
  *block = PoolBlock{size, kPoolBlockHeaderSize, token, nullptr};
  return block;
}

void CTrelunBufferPoolEx2::ReturnBlock(PoolBlock* block) {
  if (m_pParent == nullptr) {
    CTrelunBufferPool::ReturnBlock(block);
    return;
  }
  m_pParent->FreeBlock(block, block->token);
}

void* CTrelunBufferPoolEx::Alloc(uint32_t n) {
  if (n > kMaxRequest) return nullptr;
  n = RoundRequest(n);
  if (ActiveBlocks() == nullptr && m_nInlineUsed + n < kInlineSize) {
    void* piece = m_InlineArea + m_nInlineUsed;
    m_nInlineUsed += n;
    return piece;
  }
  return AllocFromBlocks(n);
}

void CTrelunBufferPoolEx::Reset() {
  m_nInlineUsed = 0;
  CTrelunBufferPool::Reset();
}

}  // namespace trelun
