#pragma once
// The write-back buffers of one cached block file: 64 buffers of 256 KB,
// each caching one 256 KB-aligned region of the file, found through 64
// hash chains and reused least recently used first. Many 16 KB block
// writes land in a buffer and reach the disk as few long writes; a read of
// an unbuffered region loads the whole region with one read.
//
// Buffer states: 0 unbound; 1 whole region loaded, clean; 2 whole region
// loaded with a dirty byte range; 3 partly loaded (per 16 KB unit: 0 not
// loaded, 1 loaded, 2 dirty), nothing dirty; 4 partly loaded with dirty
// units.
//
// Coherence: a read that bypasses the buffers (it crosses a region
// boundary or is a region or larger) first writes back the dirty bytes it
// covers, and a write that bypasses them copies its bytes into any buffer
// that holds them, so every read sees the bytes last written. A buffered
// write of part of a unit loads the rest of the unit first, so a written-
// back unit never carries bytes that were never read or written.
//
// The owner serialises every call except HasDirty with its lock.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace trelun::storage_service {

inline constexpr int32_t kWriteBufferCount = 64;
inline constexpr int64_t kWriteBufferRegion = 262144;
inline constexpr int32_t kWriteBufferUnit = 16384;
inline constexpr int32_t kWriteBufferUnits = 16;

enum class WriteBufferState : int32_t {
  kUnbound = 0,
  kLoaded = 1,
  kLoadedDirty = 2,
  kPartial = 3,
  kPartialDirty = 4,
};

// The handles and name of the file the buffers cache.
struct BlockFileHandles {
  platform::File* read_write = nullptr;
  const platform::File* read_only = nullptr;  // direct reads; read_write when absent
  const std::string* path = nullptr;
};

// What one buffer holds, for inspection.
struct WriteBufferFacts {
  int64_t region_start = 0;
  WriteBufferState state = WriteBufferState::kUnbound;
  int32_t dirty_start = 0;
  int32_t dirty_end = 0;
  std::array<uint8_t, kWriteBufferUnits> units{};
};

// Transfers with the disk, counted since construction.
struct WriteBufferIoCounts {
  uint64_t reads = 0;
  uint64_t writes = 0;
};

class WriteBackBuffers {
 public:
  // With enabled false there are no buffers: everything goes to the file.
  explicit WriteBackBuffers(bool enabled);
  ~WriteBackBuffers();
  WriteBackBuffers(const WriteBackBuffers&) = delete;
  WriteBackBuffers& operator=(const WriteBackBuffers&) = delete;

  bool enabled() const { return !buffers_.empty(); }
  // size bytes at position: 0 or 1 (size 0 or less gives 1).
  [[nodiscard]] int32_t Read(const BlockFileHandles& file, int64_t position, std::byte* destination, int32_t size);
  [[nodiscard]] int32_t Write(const BlockFileHandles& file, int64_t position, const std::byte* source, int32_t size);
  // Writes back the least recently used dirty buffer: 0, 1 on failure, or
  // -1 when nothing is dirty (after the file's written data is synced; a
  // failed sync gives 1).
  [[nodiscard]] int32_t FlushOne(const BlockFileHandles& file);
  // 1 when a buffer holds unwritten data; safe without the owner's lock.
  int32_t HasDirty() const { return dirty_buffers_.load(std::memory_order_acquire) > 0 ? 1 : 0; }
  // Forgets every region (they must be clean): after the file moved.
  void DropAll();

  bool FactsOf(int64_t position, WriteBufferFacts* facts) const;
  std::vector<WriteBufferFacts> BoundBuffers() const;
  WriteBufferIoCounts io_counts() const {
    return {reads_.load(std::memory_order_relaxed), writes_.load(std::memory_order_relaxed)};
  }

 private:
  struct Buffer {
    int64_t start = 0;
    WriteBufferState state = WriteBufferState::kUnbound;
    int32_t dirty_start = 0;
    int32_t dirty_end = 0;
    std::array<uint8_t, kWriteBufferUnits> units{};
    int chain_next = -1;
    int older = -1;  // towards the tail
    int newer = -1;  // towards the head
    std::byte* data = nullptr;
  };

  int Find(int64_t position) const;
  void Chain(int index);
  void Unchain(int index);
  void MoveToHead(int index);
  void SetState(Buffer& buffer, WriteBufferState state);
  void RecomputePartialState(Buffer& buffer);
  int32_t Bind(const BlockFileHandles& file, int64_t position, int* index);
  int WriteBytes(const BlockFileHandles& file, const Buffer& buffer, int64_t from, int64_t to);
  int WriteDirtyUnits(const BlockFileHandles& file, Buffer& buffer, int first, int last);
  int WriteBack(const BlockFileHandles& file, Buffer& buffer);
  int LoadUnits(const BlockFileHandles& file, Buffer& buffer, int first, int last);
  int32_t WriteBackOverlapping(const BlockFileHandles& file, int64_t position, int64_t size);
  int32_t ReadPartial(const BlockFileHandles& file, Buffer& buffer, int64_t offset, std::byte* destination,
                      int32_t size);
  int32_t WritePartial(const BlockFileHandles& file, Buffer& buffer, int64_t offset, const std::byte* source,
                       int32_t size);
  int32_t ReadDirect(const BlockFileHandles& file, int64_t position, std::byte* destination, int32_t size);
  int32_t WriteDirect(const BlockFileHandles& file, int64_t position, const std::byte* source, int32_t size);
  void CopyIntoOverlapping(int64_t position, const std::byte* source, int64_t size);

  std::vector<Buffer> buffers_;
  std::array<int, kWriteBufferCount> chains_;
  int head_ = -1;
  int tail_ = -1;
  std::atomic<int32_t> dirty_buffers_{0};
  // Counted also by unbuffered transfers, which run without the owner's lock.
  std::atomic<uint64_t> reads_{0};
  std::atomic<uint64_t> writes_{0};
};

}  // namespace trelun::storage_service
