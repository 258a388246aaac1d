/*
 * Keeps one contiguous run of bytes per buffer, known by its sequence and the file offset of its
 * first byte. FeedAll holds the list lock while Feed takes each buffer's own lock, so the order is
 * list first, then buffer. Feed extends the run and Take empties it.
 */
#include "storage_service/redo/standby_node_buffer.h"

#include <algorithm>

namespace trelun::storage_service {

StandbyNodeBuffer::StandbyNodeBuffer(int32_t capacity) : capacity_(capacity) {
  bytes_.reserve(static_cast<size_t>(capacity_));
}

bool StandbyNodeBuffer::Continues(const StandbyBatch& batch, size_t length) const {
  // With 100 bytes held from offset 4096, only a batch at 4196 continues the run. The 64-bit sum
  // cannot overflow.
  return bytes_.size() + length <= static_cast<size_t>(capacity_) && batch.sequence == sequence_ &&
         static_cast<int64_t>(file_offset_) + static_cast<int64_t>(bytes_.size()) == batch.file_offset;
}

void StandbyNodeBuffer::Feed(const StandbyBatch& batch) {
  const size_t length = batch.first.size() + batch.second.size();
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    const bool kept = batch.whole_entries &&
                      (bytes_.empty() ? length <= static_cast<size_t>(capacity_) : Continues(batch, length));
    if (!kept) {
      needs_file_ = true;
    } else {
      if (bytes_.empty()) {
        sequence_ = batch.sequence;
        file_offset_ = batch.file_offset;
      }
      bytes_.insert(bytes_.end(), batch.first.begin(), batch.first.end());
      bytes_.insert(bytes_.end(), batch.second.begin(), batch.second.end());
    }
  }
  // Set for a refused batch too, so the shipper wakes and learns of the mark.
  event_.Set();
}

StandbyNodeBuffer::Taken StandbyNodeBuffer::Take(std::vector<std::byte>* out) {
  const std::lock_guard<std::mutex> hold(mutex_);
  Taken taken{sequence_, file_offset_, static_cast<int32_t>(bytes_.size()), needs_file_};
  out->insert(out->end(), bytes_.begin(), bytes_.end());
  // Taken already holds the old offset; 300 bytes taken from 1000 leave 1300.
  file_offset_ += static_cast<int32_t>(bytes_.size());
  bytes_.clear();
  needs_file_ = false;
  return taken;
}

void StandbyBufferList::Add(StandbyNodeBuffer* buffer) {
  const std::lock_guard<std::mutex> hold(mutex_);
  buffers_.push_back(buffer);
}

void StandbyBufferList::Remove(StandbyNodeBuffer* buffer) {
  const std::lock_guard<std::mutex> hold(mutex_);
  // FeedAll holds this lock throughout, so once Remove returns no feed still uses the buffer.
  buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void StandbyBufferList::FeedAll(const StandbyBatch& batch) {
  const std::lock_guard<std::mutex> hold(mutex_);
  for (StandbyNodeBuffer* buffer : buffers_) buffer->Feed(batch);
}

}  // namespace trelun::storage_service
