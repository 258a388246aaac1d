// The zone's copies move every byte whatever the alignment of either side
// and the length: the word loops and the bytes around them meet exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "server/storage/transaction/zone_bytes.h"

namespace trelun {
namespace {

TEST(ZoneBytes, CopiesMatchMemcpyAtEveryAlignmentAndLength) {
  alignas(16) uint8_t source[96];
  for (size_t k = 0; k < sizeof source; ++k) source[k] = static_cast<uint8_t>(k * 7 + 1);
  for (size_t from = 0; from < 16; ++from) {
    for (size_t length = 0; length + from <= 80; ++length) {
      alignas(16) uint8_t out[96] = {};
      alignas(16) uint8_t in[96] = {};
      ZoneCopyOut(out + (from * 3) % 8, source + from, length);
      ASSERT_EQ(std::memcmp(out + (from * 3) % 8, source + from, length), 0) << from << " " << length;
      ZoneCopyIn(in + from, source, length);
      ASSERT_EQ(std::memcmp(in + from, source, length), 0) << from << " " << length;
      // Nothing past the end is touched.
      ASSERT_EQ(out[(from * 3) % 8 + length], 0) << from << " " << length;
      ASSERT_EQ(in[from + length], 0) << from << " " << length;
    }
  }
}

}  // namespace
}  // namespace trelun
