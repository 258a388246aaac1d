#pragma once
// Collects a long output of unknown length in 512-byte chunks and copies it
// out in one piece once its size is known. Chunks are copied once into the
// list and once into the output; nothing already stored moves.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/memory/block_source.h"
#include "core/memory/chunk_list.h"

namespace trelun {

struct ValueCell;

class CChunkWriter {
 public:
  static constexpr int32_t kChunkSize = 512;
  static constexpr uint32_t kPoolBlockSize = 0x4000;

  // The chunks' memory comes from `parent` (the caller's document) when given.
  explicit CChunkWriter(CBlockSource* parent = nullptr);
  ~CChunkWriter();
  CChunkWriter(const CChunkWriter&) = delete;
  CChunkWriter& operator=(const CChunkWriter&) = delete;

  // Appends n bytes: kOk, kOutOfMemory when memory is refused,
  // kNullArgument for null data.
  [[nodiscard]] int Write(const void* data, uint32_t n);
  // Appends one value by its type; typeIndex is the cell's type code - 1.
  // INT, TIME and DATE give their 4 payload bytes, BIGINT, DOUBLE and
  // DATETIME their 8, VARCHAR, BLOB and JSON their text; NULL writes nothing
  // (kOk); every other type writes nothing and answers kInvalidDataType.
  [[nodiscard]] int WriteField(const ValueCell& cell, int typeIndex);
  // Bytes written through WriteField.
  uint32_t FieldBytes() const { return m_nTotal; }
  // Copies everything written, in order, into `output` of `size` bytes; size
  // comes back as the bytes copied. kOk; memory_result::kOutputTooSmall when
  // the output is too small: it then holds the whole chunks that fit.
  [[nodiscard]] int CopyOut(uint8_t* output, uint32_t& size);

  // Finished chunks in the list (the one being filled is not among them).
  int FinishedChunks() const { return m_Chunks.Count(); }

 private:
  struct ChunkBuffer {
    int32_t length;
    uint8_t data[kChunkSize + 8];
  };

  // Appends the buffer being filled to the list as {length, data} and empties it.
  [[nodiscard]] int FinishChunk();

  CTrelunBufferPoolEx2 m_Pool;
  CChunkList m_Chunks;
  ChunkBuffer m_Buffer = {};
  uint32_t m_nTotal = 0;
};

}  // namespace trelun
