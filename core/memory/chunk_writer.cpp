/*
 * Gathers bytes in one 512-byte buffer, stores a length-prefixed copy in the list when more arrive
 * than fit, and joins the copies in CopyOut. CopyOut also closes the partly filled chunk and
 * starts at the first entry, so a later call delivers everything again.
 */
#include "core/memory/chunk_writer.h"

#include <cstring>

#include "core/memory/memory_results.h"
#include "core/memory/unaligned.h"

namespace trelun {

using namespace memory_result;

CChunkWriter::CChunkWriter(CBlockSource* parent) : m_Pool(kPoolBlockSize, parent), m_Chunks(&m_Pool) {}

CChunkWriter::~CChunkWriter() {
  // The list only borrows this pool, so Release clears its own fields without reading the segments
  // freed here.
  m_Pool.FreeAll();
  m_Chunks.Release();
}

int CChunkWriter::FinishChunk() {
  const int rc = m_Chunks.Append(&m_Buffer, sizeof m_Buffer.length + m_Buffer.length);
  if (rc == kOk) m_Buffer.length = 0;
  return rc;
}

int CChunkWriter::Write(const void* data, uint32_t n) {
  if (n > 0 && data == nullptr) return kNullArgument;
  auto* bytes = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const uint32_t room = static_cast<uint32_t>(kChunkSize - m_Buffer.length);
    if (room >= n) {
      std::memcpy(m_Buffer.data + m_Buffer.length, bytes, n);
      m_Buffer.length += static_cast<int32_t>(n);
      return kOk;
    }
    // Writing 1200 bytes to an empty writer stores two full chunks and leaves 176 bytes in the
    // buffer.
    std::memcpy(m_Buffer.data + m_Buffer.length, bytes, room);
    m_Buffer.length = kChunkSize;
    if (int rc = FinishChunk(); rc != kOk) return rc;
    bytes += room;
    n -= room;
  }
  return kOk;
}

int CChunkWriter::CopyOut(uint8_t* output, uint32_t& size) {
  const uint32_t capacity = size;
  size = 0;
  if (int rc = FinishChunk(); rc != kOk) return rc;
  m_Chunks.Rewind();
  while (const void* entry = m_Chunks.Next()) {
    const auto* chunk = static_cast<const uint8_t*>(entry);
    const auto length = static_cast<uint32_t>(LoadUnaligned<int32_t>(chunk, 0));
    // `size` stays within `capacity`, so the subtraction cannot wrap. Those 1200 bytes with room
    // for 1100 stop at 1024.
    if (length > capacity - size) return kOutputTooSmall;
    std::memcpy(output + size, chunk + sizeof(int32_t), length);
    size += length;
  }
  return kOk;
}

}  // namespace trelun
