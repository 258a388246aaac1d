/*
 * Checks the state a parser keeps beside its document, and the allocators that fill the document.
 * The marker queue and the table list must grow without losing order, and a new statement must
 * empty the table list. Records are laid end to end, and a request that does not fit must leave
 * the document as it was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"

namespace trelun::client {
namespace {

TEST(ClientParserState, MarkersKeepTheirOrderPastTheInlineEntries) {
  MarkerQueue markers;
  for (uint32_t i = 1; i <= 300; ++i) ASSERT_EQ(markers.Push(i * 10), kOk);
  ASSERT_EQ(markers.Count(), 300u);
  EXPECT_EQ(markers.At(0), 10u);
  EXPECT_EQ(markers.At(63), 640u);
  EXPECT_EQ(markers.At(64), 650u);
  EXPECT_EQ(markers.At(299), 3000u);
  // Reading past the end gives 0 instead of failing, so the values pushed here start at 10.
  EXPECT_EQ(markers.At(300), 0u);
  markers.Clear();
  EXPECT_EQ(markers.Count(), 0u);
}

TEST(ClientParserState, TableReferencesGrowAndAStatementStartsWithNone) {
  ClientSqlParser parser;
  for (uint8_t i = 0; i < 40; ++i) {
    TableRef ref{};
    // Names repeat after 26 entries, so the list must accept equal names.
    ref.table[0] = static_cast<char>('a' + i % 26);
    ref.level = i;
    ASSERT_EQ(parser.AddTableRef(ref), kOk);
  }
  ASSERT_EQ(parser.TableRefCount(), 40u);
  EXPECT_EQ(parser.TableRefs()[39].level, 39);
  EXPECT_EQ(parser.TableRefs()[0].table[0], 'a');
  uint8_t* head = nullptr;
  // COMMIT names no table, so any entry left would come from the 40 added above.
  ASSERT_EQ(parser.ParseStatement("commit", 6, head, 0, 0, 0), kOk);
  EXPECT_EQ(parser.TableRefCount(), 0u);
  EXPECT_EQ(head[14], 0) << "the head's table count";
}

TEST(ClientParserState, RecordsArePackedAndAFullDocumentRefusesWithoutChange) {
  CBaseBson document;
  ASSERT_EQ(document.AllocMainBuffer(nullptr, 16'384), kOk);
  uint8_t* record = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(AllocClientRecord(document, ClientRecord::kStatementHead, record, handle), kOk);
  EXPECT_EQ(handle, 0u);
  ASSERT_EQ(AllocClientBytes(document, 112, record, handle), kOk);
  ASSERT_EQ(AllocClientRecord(document, ClientRecord::kCreate, record, handle), kOk);
  // 200 less the 112 bytes just taken leaves 88 for the head, with no gap between them.
  EXPECT_EQ(handle, 200u);
  ASSERT_EQ(AllocClientRecord(document, ClientRecord::kDropItem, record, handle), kOk);
  EXPECT_EQ(handle, 217u) << "no alignment after a 17-byte record";
  for (uint32_t i = 0; i < 134; ++i) EXPECT_EQ(record[i], 0);
  EXPECT_EQ(AllocClientBytes(document, 0, record, handle), kOk);
  EXPECT_EQ(handle, 0u);
  // Handle 0 is also the head's, so the null pointer is what marks an empty request.
  EXPECT_EQ(record, nullptr);

  const uint32_t room = document.Capacity() - document.Length();
  const uint32_t used = document.Length();
  EXPECT_EQ(AllocClientBytes(document, room + 1, record, handle), kOutOfMemory);
  // Had the refused request moved the length, the exact fit below would fail.
  EXPECT_EQ(document.Length(), used);
  ASSERT_EQ(AllocClientBytes(document, room, record, handle), kOk) << "an exact fit";
  EXPECT_EQ(document.Length(), document.Capacity());
  EXPECT_EQ(AllocClientRecord(document, ClientRecord::kRecord8, record, handle), kOutOfMemory);
}

}  // namespace
}  // namespace trelun::client
