/*
 * Checks a list that keeps appended entries in linked segments, and a writer that gathers bytes
 * into 512-byte chunks. Data goes in through Append or Write and is read back through Rewind and
 * Next or through CopyOut, then compared with what was put in. The refusal tests switch the block
 * source off and on again, to show that calls after a failed one still work on consistent
 * contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/document/base_bson.h"
#include "core/memory/chunk_list.h"
#include "core/memory/chunk_writer.h"
#include "core/memory/memory_results.h"
#include "core/tests/memory/counting_block_source.h"

namespace trelun {
namespace {

using testing::CountingBlockSource;

TEST(ChunkList, SegmentsOf32KeepAppendOrder) {
  CChunkList list;
  std::vector<int> values(33);
  for (int i = 0; i < 33; ++i) {
    values[i] = i;
    // Even entries are copies, odd ones the caller's pointer unchanged.
    ASSERT_EQ(list.Append(&values[i], i % 2 == 0 ? sizeof(int) : 0), kOk);
  }
  EXPECT_EQ(list.Count(), 33);
  EXPECT_EQ(list.SegmentCount(), 2);
  const ChunkSegment* first = list.FirstSegment();
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->number, 1u);
  EXPECT_EQ(first->next->number, 2u);
  EXPECT_EQ(first->next->previous, first);

  list.Rewind();
  for (int i = 0; i < 33; ++i) {
    auto* entry = static_cast<int*>(list.Next());
    ASSERT_NE(entry, nullptr) << i;
    EXPECT_EQ(*entry, i);
    EXPECT_EQ(entry == &values[i], i % 2 == 1) << i;
  }
  EXPECT_EQ(list.Next(), nullptr);
  list.Release();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Pool(), nullptr);  // the list's own pool is gone
}

TEST(ChunkList, RefusedMemoryLeavesTheListWhole) {
  CountingBlockSource source;
  CTrelunBufferPoolEx2 pool(0x1000, &source);
  CChunkList list(&pool);
  int value = 7;
  source.refuse = true;
  EXPECT_EQ(list.Append(&value, sizeof value), kOutOfMemory);
  // The source still refuses here, so this result shows that the null pointer is rejected before
  // memory is asked for.
  EXPECT_EQ(list.Append(nullptr, 4), kNullArgument);
  EXPECT_EQ(list.Count(), 0);
  source.refuse = false;
  // Forty entries fill one segment of 32 and put 8 in a second, so the walk also crosses a link
  // made after the failure.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(list.Append(&value, sizeof value), kOk);
  list.Rewind();
  int walked = 0;
  while (list.Next() != nullptr) ++walked;
  EXPECT_EQ(walked, 40);
  list.Release();
  EXPECT_EQ(list.Pool(), &pool);  // a pool given by the user stays
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  // Bytes 512 apart differ: 512 * 7 is a multiple of 256, but i / 251 adds 2 or 3, so byte 0 is 0
  // and byte 512 is 2. A swapped or repeated chunk therefore shows in a comparison.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

TEST(ChunkWriter, ChunksFillToExactly512Bytes) {
  CChunkWriter writer;
  std::vector<uint8_t> bytes = Pattern(513);
  ASSERT_EQ(writer.Write(bytes.data(), 512), kOk);
  EXPECT_EQ(writer.FinishedChunks(), 0);
  // A full chunk is finished only when another byte needs room, so byte 513 moves the count from 0
  // to 1.
  ASSERT_EQ(writer.Write(bytes.data() + 512, 1), kOk);
  EXPECT_EQ(writer.FinishedChunks(), 1);
  std::vector<uint8_t> out(600);
  uint32_t size = static_cast<uint32_t>(out.size());
  ASSERT_EQ(writer.CopyOut(out.data(), size), kOk);
  ASSERT_EQ(size, 513u);
  out.resize(size);
  EXPECT_EQ(out, bytes);
}

TEST(ChunkWriter, LongOutputComesOutInOnePiece) {
  CBaseBson doc;  // the chunks' memory comes from the caller's document
  CChunkWriter writer(&doc);
  std::vector<uint8_t> bytes = Pattern(100000);
  size_t at = 0;
  // Pieces run 1, 4, 13, 40, 121, 364, 1093 and stay within 1 to 1999, so some fit inside a chunk
  // and others span several.
  for (uint32_t piece = 1; at < bytes.size(); piece = piece * 3 % 1999 + 1) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, bytes.size() - at));
    ASSERT_EQ(writer.Write(bytes.data() + at, n), kOk);
    at += n;
  }
  EXPECT_GT(doc.BlockPool().Counted(), 0);
  std::vector<uint8_t> out(bytes.size());
  uint32_t size = static_cast<uint32_t>(out.size());
  ASSERT_EQ(writer.CopyOut(out.data(), size), kOk);
  EXPECT_EQ(size, bytes.size());
  EXPECT_EQ(out, bytes);
}

TEST(ChunkWriter, NothingWrittenCopiesNothing) {
  CChunkWriter writer;
  uint8_t out[4] = {9, 9, 9, 9};
  uint32_t size = sizeof out;
  ASSERT_EQ(writer.CopyOut(out, size), kOk);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(writer.Write(nullptr, 0), kOk);
  EXPECT_EQ(writer.Write(nullptr, 1), kNullArgument);
}

TEST(ChunkWriter, TooSmallOutputHoldsTheWholeChunksThatFit) {
  CChunkWriter writer;
  std::vector<uint8_t> bytes = Pattern(1300);
  ASSERT_EQ(writer.Write(bytes.data(), 1300), kOk);
  std::vector<uint8_t> out(1200, 0);
  uint32_t size = static_cast<uint32_t>(out.size());
  // 1300 bytes make chunks of 512, 512 and 276. The third does not fit the 176 bytes left after
  // 1024, and size reports what was copied, not what is needed.
  EXPECT_EQ(writer.CopyOut(out.data(), size), memory_result::kOutputTooSmall);
  EXPECT_EQ(size, 1024u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 1024, out.begin()));
  // Pattern byte 1024 is 4, so a 0 here shows that the third chunk was not begun.
  EXPECT_EQ(out[1024], 0);
}

TEST(ChunkWriter, RefusedMemoryIsReported) {
  CountingBlockSource source;
  CChunkWriter writer(&source);
  std::vector<uint8_t> bytes = Pattern(600);
  source.refuse = true;
  EXPECT_EQ(writer.Write(bytes.data(), 600), kOutOfMemory);
  source.refuse = false;
  // The failed write kept its first 512 bytes, so the caller goes on at offset 512; sending all
  // 600 again would store those bytes twice.
  ASSERT_EQ(writer.Write(bytes.data() + 512, 88), kOk);  // the full chunk goes out now
  std::vector<uint8_t> out(600);
  uint32_t size = 600;
  ASSERT_EQ(writer.CopyOut(out.data(), size), kOk);
  EXPECT_EQ(size, 600u);
  EXPECT_EQ(out, bytes);
}

}  // namespace
}  // namespace trelun
