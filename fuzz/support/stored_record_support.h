#pragma once
// What the targets over stored records share: the pool their values are
// converted in, a buffer source for the records they build, and the check
// that bytes lie inside the record they were read from.
#include <cstdint>
#include <vector>

#include "core/memory/arena_pool.h"
#include "server/storage/records/record_builder.h"

namespace trelun::fuzz {

inline CTrelunBufferPool& RecordPool() {
  static CTrelunBufferPool pool;
  return pool;
}

class VectorBuffers final : public IRecordBufferSource {
 public:
  int32_t GetRecordBuffer(uint32_t& size, uint8_t*& buffer) override {
    m_bytes.assign(size, 0);
    buffer = m_bytes.data();
    return 0;
  }

 private:
  std::vector<uint8_t> m_bytes;
};

inline bool InsideRecord(const void* p, uint32_t n, RecordView record) {
  const auto* bytes = static_cast<const uint8_t*>(p);
  return bytes >= record.bytes && n <= record.length && bytes - record.bytes <= record.length - n;
}

}  // namespace trelun::fuzz
