#pragma once
// The index half of the cache I/O manager's flush pipeline as a cached
// index file hands work to it: changed blocks go into the index ring, and
// the header-work flag names the files whose header chain the next
// collection copies.
#include <cstdint>

#include "server/storage/cache/cache_flush_pipeline.h"
#include "server/storage/index/cache_index_services.h"

namespace trelun {

class PipelineIndexFlush final : public IIndexFlushQueue {
 public:
  explicit PipelineIndexFlush(CacheFlushPipeline* pipeline) : pipeline_(pipeline) {}
  int32_t QueueIndexBlock(uint8_t file_number, uint32_t block, int32_t size, int64_t cache_offset,
                          int64_t file_position, int64_t stamp, int64_t block_stamp, uint8_t change_counter) override {
    return pipeline_->QueueBlock(FlushRingClass::kIndex, file_number, block, size, cache_offset, file_position, stamp,
                                 block_stamp, change_counter);
  }
  void SetHeaderWork(uint8_t file_number) override { pipeline_->SetHeaderWork(file_number); }

 private:
  CacheFlushPipeline* pipeline_;
};

}  // namespace trelun
