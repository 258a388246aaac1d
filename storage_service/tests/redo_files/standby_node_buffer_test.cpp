// The standby buffer's rule: a batch of whole entries is taken when it
// continues what the buffer holds (same fill, next file offset, room
// enough); anything else sends the shipper to the file.
#include "storage_service/redo/standby_node_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace trelun::storage_service {
namespace {

TEST(StandbyNodeBuffer, ABatchIsBufferedOnlyWhereItContinuesTheBuffer) {
  const std::vector<std::byte> bytes(48, std::byte{7});
  const std::span<const std::byte> batch(bytes.data(), 24);
  struct Case {
    const char* name;
    bool held_before;  // a batch of fill 5 at offset 50 is buffered first
    StandbyBatch next;
    bool buffered;
  };
  const Case cases[] = {
      {"empty, whole entries", false, {batch, {}, 5, 50, true}, true},
      {"empty, an entry's part", false, {batch, {}, 5, 50, false}, false},
      {"empty, longer than the buffer", false, {std::span(bytes), std::span(bytes), 5, 50, true}, false},
      {"continues", true, {batch, {}, 5, 74, true}, true},
      {"continues across the ring's wrap", true, {batch.first(10), batch.subspan(10), 5, 74, true}, true},
      {"another fill", true, {batch, {}, 6, 74, true}, false},
      {"a gap in the file", true, {batch, {}, 5, 98, true}, false},
      {"no room behind", true, {std::span(bytes), {}, 5, 74, true}, false},
  };
  for (const Case& c : cases) {
    StandbyNodeBuffer buffer(64);
    if (c.held_before) buffer.Feed({batch, {}, 5, 50, true});
    buffer.Feed(c.next);
    EXPECT_TRUE(buffer.WaitFed(0)) << c.name;
    std::vector<std::byte> out;
    const StandbyNodeBuffer::Taken taken = buffer.Take(&out);
    const int32_t before = c.held_before ? 24 : 0;
    const auto next_length = static_cast<int32_t>(c.next.first.size() + c.next.second.size());
    EXPECT_EQ(taken.length, before + (c.buffered ? next_length : 0)) << c.name;
    EXPECT_EQ(taken.needs_file, !c.buffered) << c.name;
    EXPECT_EQ(out.size(), static_cast<size_t>(taken.length)) << c.name;
    if (taken.length > 0) {
      EXPECT_EQ(taken.sequence, 5) << c.name;
      EXPECT_EQ(taken.file_offset, 50) << c.name;
    }
    // Taken out: the buffer is empty and unmarked.
    EXPECT_EQ(buffer.Take(&out).length, 0) << c.name;
  }
}

}  // namespace
}  // namespace trelun::storage_service
