#include "storage_service/cache/write_back_buffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "platform/system_error.h"

namespace trelun::storage_service {
namespace {

constexpr int32_t kNothingDirty = -1;
constexpr int32_t kNoBuffer = -1;

bool IsDirty(WriteBufferState state) {
  return state == WriteBufferState::kLoadedDirty || state == WriteBufferState::kPartialDirty;
}
bool IsPartial(WriteBufferState state) {
  return state == WriteBufferState::kPartial || state == WriteBufferState::kPartialDirty;
}

const char* PathOf(const BlockFileHandles& file) { return file.path != nullptr ? file.path->c_str() : ""; }

// A failed transfer, logged as the operation that met it names it.
void LogWriteFailure(const char* log, int32_t code, const BlockFileHandles& file, int error, int64_t position,
                     int64_t size) {
  Trace(log, 1, code,
        LocalText("从缓存写入物理文件失败，错误：%s(%d)，路径：%s，写入位置：%lld，写入大小：%d",
                  "Failed to write from cache to physical file, error: %s(%d), path: %s, write location: %lld, "
                  "write size: %d"),
        platform::SystemErrorText(error).c_str(), error, PathOf(file), static_cast<long long>(position),
        static_cast<int>(size));
}
void LogUnitWriteFailure(const char* log, int32_t code, const BlockFileHandles& file, int error, int64_t position,
                         int64_t size) {
  Trace(log, 1, code,
        LocalText("写入新数据到磁盘失败，错误：%s(%d)，路径：%s，写入大小：%d，实际返回大小：%d，文件偏移：%lld",
                  "Failed to write new data to disk, error: %s(%d), path: %s, write size: %d, actual return size: "
                  "%d, file offset: %lld"),
        platform::SystemErrorText(error).c_str(), error, PathOf(file), static_cast<int>(size), 0,
        static_cast<long long>(position));
}
void LogReadFailure(const char* log, int32_t code, const BlockFileHandles& file, int error, int64_t position,
                    int64_t size) {
  Trace(log, 1, code,
        LocalText("读取文件数据块大小不正确，错误：%s(%d)，路径：%s，读取大小：%d，实际返回大小：%d，文件偏移：%lld",
                  "Read file data block size is incorrect, error: %s(%d), path: %s, read size: %d, actual return "
                  "size: %d, file offset: %lld"),
        platform::SystemErrorText(error).c_str(), error, PathOf(file), static_cast<int>(size), 0,
        static_cast<long long>(position));
}

// Units [first, last) that a byte range [offset, offset + size) of a region touches.
int FirstUnit(int64_t offset) { return static_cast<int>(offset / kWriteBufferUnit); }
int EndUnit(int64_t offset, int64_t size) {
  return static_cast<int>((offset + size + kWriteBufferUnit - 1) / kWriteBufferUnit);
}

}  // namespace

WriteBackBuffers::WriteBackBuffers(bool enabled) {
  chains_.fill(-1);
  if (!enabled) return;
  buffers_.reserve(kWriteBufferCount);
  for (int i = 0; i < kWriteBufferCount; ++i) {
    // Aligned so that unbuffered transfers can use the buffer directly. A
    // buffer without memory is left out.
    void* data = std::aligned_alloc(platform::kDirectTransferAlignment, kWriteBufferRegion);
    if (data == nullptr) continue;
    Buffer buffer;
    buffer.data = static_cast<std::byte*>(data);
    buffers_.push_back(buffer);
  }
  // The first buffer at the head, the last at the tail.
  for (int i = 0; i < static_cast<int>(buffers_.size()); ++i) {
    buffers_[i].older = i + 1 < static_cast<int>(buffers_.size()) ? i + 1 : -1;
    buffers_[i].newer = i - 1;
  }
  head_ = buffers_.empty() ? -1 : 0;
  tail_ = static_cast<int>(buffers_.size()) - 1;
}

WriteBackBuffers::~WriteBackBuffers() {
  for (Buffer& buffer : buffers_) std::free(buffer.data);
}

int WriteBackBuffers::Find(int64_t position) const {
  const auto chain = static_cast<size_t>((position / kWriteBufferRegion) % kWriteBufferCount);
  for (int i = chains_[chain]; i >= 0; i = buffers_[i].chain_next) {
    const Buffer& buffer = buffers_[i];
    if (buffer.start <= position && position < buffer.start + kWriteBufferRegion) return i;
  }
  return kNoBuffer;
}

void WriteBackBuffers::Chain(int index) {
  const auto chain = static_cast<size_t>((buffers_[index].start / kWriteBufferRegion) % kWriteBufferCount);
  buffers_[index].chain_next = chains_[chain];
  chains_[chain] = index;
}

void WriteBackBuffers::Unchain(int index) {
  for (int& link : chains_) {
    for (int* at = &link; *at >= 0; at = &buffers_[*at].chain_next) {
      if (*at == index) {
        *at = buffers_[index].chain_next;
        buffers_[index].chain_next = -1;
        return;
      }
    }
  }
}

void WriteBackBuffers::MoveToHead(int index) {
  if (index == head_) return;
  Buffer& buffer = buffers_[index];
  if (buffer.newer >= 0) buffers_[buffer.newer].older = buffer.older;
  if (buffer.older >= 0) buffers_[buffer.older].newer = buffer.newer;
  if (tail_ == index) tail_ = buffer.newer;
  buffer.newer = -1;
  buffer.older = head_;
  if (head_ >= 0) buffers_[head_].newer = index;
  head_ = index;
}

void WriteBackBuffers::SetState(Buffer& buffer, WriteBufferState state) {
  const bool was_dirty = IsDirty(buffer.state);
  buffer.state = state;
  if (was_dirty != IsDirty(state)) dirty_buffers_.fetch_add(IsDirty(state) ? 1 : -1, std::memory_order_acq_rel);
}

void WriteBackBuffers::RecomputePartialState(Buffer& buffer) {
  const bool all_loaded = std::all_of(buffer.units.begin(), buffer.units.end(), [](uint8_t u) { return u != 0; });
  int first_dirty = -1;
  int last_dirty = -1;
  for (int u = 0; u < kWriteBufferUnits; ++u) {
    if (buffer.units[u] != 2) continue;
    if (first_dirty < 0) first_dirty = u;
    last_dirty = u;
  }
  if (all_loaded) {
    buffer.dirty_start = first_dirty < 0 ? 0 : first_dirty * kWriteBufferUnit;
    buffer.dirty_end = first_dirty < 0 ? 0 : (last_dirty + 1) * kWriteBufferUnit;
    SetState(buffer, first_dirty < 0 ? WriteBufferState::kLoaded : WriteBufferState::kLoadedDirty);
  } else {
    SetState(buffer, first_dirty < 0 ? WriteBufferState::kPartial : WriteBufferState::kPartialDirty);
  }
}

int WriteBackBuffers::WriteBytes(const BlockFileHandles& file, const Buffer& buffer, int64_t from, int64_t to) {
  writes_.fetch_add(1, std::memory_order_relaxed);
  return file.read_write->WriteAt(static_cast<uint64_t>(buffer.start + from), buffer.data + from,
                                  static_cast<size_t>(to - from));
}

int WriteBackBuffers::WriteDirtyUnits(const BlockFileHandles& file, Buffer& buffer, int first, int last) {
  for (int u = first; u < last;) {
    if (buffer.units[u] != 2) {
      ++u;
      continue;
    }
    int end = u;
    while (end < last && buffer.units[end] == 2) ++end;
    if (const int rc = WriteBytes(file, buffer, int64_t{u} * kWriteBufferUnit, int64_t{end} * kWriteBufferUnit);
        rc != 0) {
      return rc;
    }
    std::fill(buffer.units.begin() + u, buffer.units.begin() + end, uint8_t{1});
    u = end;
  }
  return 0;
}

int WriteBackBuffers::WriteBack(const BlockFileHandles& file, Buffer& buffer) {
  if (buffer.state == WriteBufferState::kLoadedDirty) {
    if (const int rc = WriteBytes(file, buffer, buffer.dirty_start, buffer.dirty_end); rc != 0) return rc;
    buffer.dirty_start = buffer.dirty_end = 0;
    SetState(buffer, WriteBufferState::kLoaded);
  } else if (buffer.state == WriteBufferState::kPartialDirty) {
    if (const int rc = WriteDirtyUnits(file, buffer, 0, kWriteBufferUnits); rc != 0) return rc;
    SetState(buffer, WriteBufferState::kPartial);
  }
  return 0;
}

int WriteBackBuffers::LoadUnits(const BlockFileHandles& file, Buffer& buffer, int first, int last) {
  reads_.fetch_add(1, std::memory_order_relaxed);
  const int64_t from = int64_t{first} * kWriteBufferUnit;
  const int rc = file.read_write->ReadAt(static_cast<uint64_t>(buffer.start + from), buffer.data + from,
                                         static_cast<size_t>((last - first) * int64_t{kWriteBufferUnit}));
  if (rc == 0) std::fill(buffer.units.begin() + first, buffer.units.begin() + last, uint8_t{1});
  return rc;
}

int32_t WriteBackBuffers::Bind(const BlockFileHandles& file, int64_t position, int* index) {
  const int victim = tail_;
  Buffer& buffer = buffers_[victim];
  if (const int rc = WriteBack(file, buffer); rc != 0) {
    if (buffer.state == WriteBufferState::kLoadedDirty) {
      LogWriteFailure("AllocCacheBuffer", 80011002, file, rc, buffer.start + buffer.dirty_start,
                      buffer.dirty_end - buffer.dirty_start);
    } else {
      LogUnitWriteFailure("AllocCacheBuffer", 80011003, file, rc, buffer.start, kWriteBufferRegion);
    }
    return kFailed;
  }
  Unchain(victim);
  SetState(buffer, WriteBufferState::kUnbound);
  buffer.units.fill(0);
  buffer.dirty_start = buffer.dirty_end = 0;
  buffer.start = position - position % kWriteBufferRegion;
  Chain(victim);
  MoveToHead(victim);
  *index = victim;
  return kOk;
}

int32_t WriteBackBuffers::WriteBackOverlapping(const BlockFileHandles& file, int64_t position, int64_t size) {
  for (Buffer& buffer : buffers_) {
    if (!IsDirty(buffer.state) || buffer.start + kWriteBufferRegion <= position || position + size <= buffer.start) {
      continue;
    }
    const int64_t from = std::max<int64_t>(position - buffer.start, 0);
    const int64_t to = std::min<int64_t>(position + size - buffer.start, kWriteBufferRegion);
    int rc = 0;
    if (buffer.state == WriteBufferState::kLoadedDirty) {
      if (buffer.dirty_end > from && buffer.dirty_start < to) rc = WriteBack(file, buffer);
    } else {
      rc = WriteDirtyUnits(file, buffer, FirstUnit(from), EndUnit(from, to - from));
      if (rc == 0) RecomputePartialState(buffer);
    }
    if (rc != 0) {
      LogUnitWriteFailure("ReadBlock", 80003001, file, rc, buffer.start + from, to - from);
      return kFailed;
    }
  }
  return kOk;
}

void WriteBackBuffers::CopyIntoOverlapping(int64_t position, const std::byte* source, int64_t size) {
  for (Buffer& buffer : buffers_) {
    if (buffer.state == WriteBufferState::kUnbound || buffer.start + kWriteBufferRegion <= position ||
        position + size <= buffer.start) {
      continue;
    }
    const int64_t from = std::max<int64_t>(position - buffer.start, 0);
    const int64_t to = std::min<int64_t>(position + size - buffer.start, kWriteBufferRegion);
    std::memcpy(buffer.data + from, source + (buffer.start + from - position), static_cast<size_t>(to - from));
    if (!IsPartial(buffer.state)) continue;
    // Units the write covered whole now equal the file.
    for (int u = FirstUnit(from); u < EndUnit(from, to - from); ++u) {
      if (int64_t{u} * kWriteBufferUnit >= from && int64_t{u + 1} * kWriteBufferUnit <= to) buffer.units[u] = 1;
    }
    RecomputePartialState(buffer);
  }
}

int32_t WriteBackBuffers::ReadDirect(const BlockFileHandles& file, int64_t position, std::byte* destination,
                                     int32_t size) {
  reads_.fetch_add(1, std::memory_order_relaxed);
  const platform::File* handle = file.read_only != nullptr && file.read_only->is_open() ? file.read_only
                                                                                         : file.read_write;
  const int rc = handle->ReadAt(static_cast<uint64_t>(position), destination, static_cast<size_t>(size));
  if (rc == 0) return kOk;
  LogReadFailure("ReadBlock", 80003010, file, rc, position, size);
  return kFailed;
}

int32_t WriteBackBuffers::WriteDirect(const BlockFileHandles& file, int64_t position, const std::byte* source,
                                      int32_t size) {
  writes_.fetch_add(1, std::memory_order_relaxed);
  const int rc = file.read_write->WriteAt(static_cast<uint64_t>(position), source, static_cast<size_t>(size));
  if (rc != 0) {
    LogWriteFailure("WriteBlock", 80004002, file, rc, position, size);
    return kFailed;
  }
  CopyIntoOverlapping(position, source, size);
  return kOk;
}

int32_t WriteBackBuffers::Read(const BlockFileHandles& file, int64_t position, std::byte* destination, int32_t size) {
  if (size <= 0 || position < 0) return kFailed;
  if (buffers_.empty()) return ReadDirect(file, position, destination, size);
  const int64_t offset = position % kWriteBufferRegion;
  if (offset + size > kWriteBufferRegion || size >= kWriteBufferRegion) {
    if (WriteBackOverlapping(file, position, size) != kOk) return kFailed;
    return ReadDirect(file, position, destination, size);
  }
  int index = Find(position);
  if (index == kNoBuffer) {
    if (Bind(file, position, &index) != kOk) return ReadDirect(file, position, destination, size);
    Buffer& buffer = buffers_[index];
    reads_.fetch_add(1, std::memory_order_relaxed);
    if (file.read_write->ReadAt(static_cast<uint64_t>(buffer.start), buffer.data, kWriteBufferRegion) != 0) {
      // The region cannot be read whole (the file ends inside it): the
      // buffer stays unbound and the bytes come straight from the file.
      Unchain(index);
      return ReadDirect(file, position, destination, size);
    }
    SetState(buffer, WriteBufferState::kLoaded);
    std::memcpy(destination, buffer.data + offset, static_cast<size_t>(size));
    return kOk;
  }
  MoveToHead(index);
  Buffer& buffer = buffers_[index];
  if (!IsPartial(buffer.state)) {
    std::memcpy(destination, buffer.data + offset, static_cast<size_t>(size));
    return kOk;
  }
  return ReadPartial(file, buffer, offset, destination, size);
}

int32_t WriteBackBuffers::ReadPartial(const BlockFileHandles& file, Buffer& buffer, int64_t offset,
                                      std::byte* destination, int32_t size) {
  const int first = FirstUnit(offset);
  const int last = EndUnit(offset, size);
  bool all_loaded = true;
  for (int u = first; u < last; ++u) all_loaded = all_loaded && buffer.units[u] != 0;
  if (!all_loaded) {
    // The units read again must hold nothing unwritten.
    if (const int rc = WriteDirtyUnits(file, buffer, first, last); rc != 0) {
      LogUnitWriteFailure("ReadBlock", 80003001, file, rc, buffer.start + int64_t{first} * kWriteBufferUnit,
                          int64_t{last - first} * kWriteBufferUnit);
      RecomputePartialState(buffer);
      return kFailed;
    }
    int from = 0;
    for (int u = first; u >= 0; --u) {
      if (buffer.units[u] != 0) {
        from = u + 1;
        break;
      }
    }
    int to = kWriteBufferUnits;
    for (int u = last; u < kWriteBufferUnits; ++u) {
      if (buffer.units[u] != 0) {
        to = u;
        break;
      }
    }
    const int rc = LoadUnits(file, buffer, from, to);
    RecomputePartialState(buffer);
    if (rc != 0) {
      // Past the file's end, say: the units asked for are on disk now.
      return ReadDirect(file, buffer.start + offset, destination, size);
    }
  }
  std::memcpy(destination, buffer.data + offset, static_cast<size_t>(size));
  return kOk;
}

int32_t WriteBackBuffers::Write(const BlockFileHandles& file, int64_t position, const std::byte* source,
                                int32_t size) {
  if (size <= 0 || position < 0) return kFailed;
  const int64_t offset = position % kWriteBufferRegion;
  if (buffers_.empty() || offset + size > kWriteBufferRegion || size >= kWriteBufferRegion) {
    return WriteDirect(file, position, source, size);
  }
  int index = Find(position);
  if (index == kNoBuffer) {
    if (Bind(file, position, &index) != kOk) return WriteDirect(file, position, source, size);
    SetState(buffers_[index], WriteBufferState::kPartial);
  }
  MoveToHead(index);
  Buffer& buffer = buffers_[index];
  if (!IsPartial(buffer.state)) {
    std::memcpy(buffer.data + offset, source, static_cast<size_t>(size));
    const int32_t end = static_cast<int32_t>(offset + size);
    if (buffer.state == WriteBufferState::kLoaded) {
      buffer.dirty_start = static_cast<int32_t>(offset);
      buffer.dirty_end = end;
    } else {
      buffer.dirty_start = std::min(buffer.dirty_start, static_cast<int32_t>(offset));
      buffer.dirty_end = std::max(buffer.dirty_end, end);
    }
    SetState(buffer, WriteBufferState::kLoadedDirty);
    return kOk;
  }
  return WritePartial(file, buffer, offset, source, size);
}

int32_t WriteBackBuffers::WritePartial(const BlockFileHandles& file, Buffer& buffer, int64_t offset,
                                       const std::byte* source, int32_t size) {
  const int first = FirstUnit(offset);
  const int last = EndUnit(offset, size);
  // A unit written in part keeps the rest of its bytes: they are read first.
  const bool first_whole = offset % kWriteBufferUnit == 0 && offset + size >= int64_t{first + 1} * kWriteBufferUnit;
  const bool last_whole = (offset + size) % kWriteBufferUnit == 0;
  int rc = 0;
  if (!first_whole && buffer.units[first] == 0) rc = LoadUnits(file, buffer, first, first + 1);
  if (rc == 0 && !last_whole && buffer.units[last - 1] == 0) rc = LoadUnits(file, buffer, last - 1, last);
  if (rc != 0) {
    RecomputePartialState(buffer);
    if (buffer.state == WriteBufferState::kPartial &&
        std::all_of(buffer.units.begin(), buffer.units.end(), [](uint8_t u) { return u == 0; })) {
      Unchain(static_cast<int>(&buffer - buffers_.data()));
      SetState(buffer, WriteBufferState::kUnbound);
    }
    return WriteDirect(file, buffer.start + offset, source, size);
  }
  std::memcpy(buffer.data + offset, source, static_cast<size_t>(size));
  std::fill(buffer.units.begin() + first, buffer.units.begin() + last, uint8_t{2});
  SetState(buffer, WriteBufferState::kPartialDirty);
  return kOk;
}

int32_t WriteBackBuffers::FlushOne(const BlockFileHandles& file) {
  for (int i = tail_; i >= 0; i = buffers_[i].newer) {
    Buffer& buffer = buffers_[i];
    if (!IsDirty(buffer.state)) continue;
    const bool whole = buffer.state == WriteBufferState::kLoadedDirty;
    const int64_t from = whole ? buffer.dirty_start : 0;
    const int64_t to = whole ? buffer.dirty_end : kWriteBufferRegion;
    if (const int rc = WriteBack(file, buffer); rc != 0) {
      if (whole) {
        LogWriteFailure("FlushBuffer", 80012002, file, rc, buffer.start + from, to - from);
      } else {
        LogUnitWriteFailure("FlushBuffer", 80012003, file, rc, buffer.start, kWriteBufferRegion);
      }
      return kFailed;
    }
    return kOk;
  }
  if (const int rc = file.read_write->SyncData(); rc != 0) {
    LogWriteFailure("FlushBuffer", 80012002, file, rc, 0, 0);
    return kFailed;
  }
  return kNothingDirty;
}

void WriteBackBuffers::DropAll() {
  for (int i = 0; i < static_cast<int>(buffers_.size()); ++i) {
    if (buffers_[i].state == WriteBufferState::kUnbound) continue;
    Unchain(i);
    SetState(buffers_[i], WriteBufferState::kUnbound);
    buffers_[i].units.fill(0);
  }
}

bool WriteBackBuffers::FactsOf(int64_t position, WriteBufferFacts* facts) const {
  const int index = Find(position);
  if (index == kNoBuffer) return false;
  const Buffer& buffer = buffers_[index];
  *facts = {buffer.start, buffer.state, buffer.dirty_start, buffer.dirty_end, buffer.units};
  return true;
}

std::vector<WriteBufferFacts> WriteBackBuffers::BoundBuffers() const {
  std::vector<WriteBufferFacts> bound;
  for (const Buffer& buffer : buffers_) {
    if (buffer.state != WriteBufferState::kUnbound) {
      bound.push_back({buffer.start, buffer.state, buffer.dirty_start, buffer.dirty_end, buffer.units});
    }
  }
  return bound;
}

}  // namespace trelun::storage_service
