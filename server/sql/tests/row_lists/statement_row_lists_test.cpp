// The row lists of a write statement's table nodes: what the collecting
// drivers append is walked back in order, across node sections, after the
// buffer travelled; heads out of turn and damaged lists are refused
// without reading outside the arena.
#include "server/sql/exec/engine/statement_row_lists.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/sql/statement_rows/record_head_walk.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

using testing::TestStatement;

class StatementRowListsTest : public ::testing::Test {
 protected:
  StatementRowListsTest() : statement_(3) {
    services_.record_heads = &rows_;
    context_ = statement_.Context(&services_);
  }

  // A new head with `data_id`, appended to the node's list.
  uint32_t AppendHead(uint8_t* node, uint64_t data_id) {
    const uint32_t handle = NewHead(data_id);
    EXPECT_EQ(rows_.Append(context_, node, handle), kOk);
    return handle;
  }
  uint32_t NewHead(uint64_t data_id) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(statement_.arena().AllocNodeSpace(place, handle), kOk);
    reinterpret_cast<RecordHeadRecord*>(place)->kind = static_cast<uint8_t>(RecordHeadKind::kInsert);
    reinterpret_cast<RecordHeadRecord*>(place)->data_id = data_id;
    return handle;
  }

  // The data ids the node's list gives, through the drivers' walk.
  std::vector<uint64_t> Walk(CExecuteContext& context, uint8_t* node, int32_t* code = nullptr) {
    std::vector<uint64_t> ids;
    const int32_t result = ForEachRecordHead(context, node, [&](RecordHeadRecord& head, uint32_t) {
      ids.push_back(uint64_t{head.data_id});  // a packed field: copied, never referenced
      return kOk;
    });
    if (code != nullptr) {
      *code = result;
    } else {
      EXPECT_EQ(result, kOk);
    }
    return ids;
  }

  TestStatement statement_;
  StatementRowLists rows_;
  TableKindServices services_;
  CExecuteContext context_;
};

// The statement as a peer or the redo log receives it: its serialised
// bytes attached to a fresh arena, walked by a fresh row list.
struct Received {
  Received(TestStatement& statement, uint8_t* sent_node) : bytes(statement.Serialized()) {
    EXPECT_EQ(arena.AttachRequestBuffer(0, bytes.data(), static_cast<uint32_t>(bytes.size())), kOk);
    services.record_heads = &rows;
    context.arena = &arena;
    context.statement_head = reinterpret_cast<const StatementHeadRecord*>(bytes.data());
    context.services = &services;
    node = arena.ConvertOffset2Addr(statement.OffsetOf(sent_node));
    EXPECT_NE(node, nullptr);
  }
  std::vector<uint8_t> bytes;
  CServiceBson arena;
  StatementRowLists rows;
  TableKindServices services;
  CExecuteContext context;
  uint8_t* node = nullptr;
};

std::vector<uint64_t> Sequence(uint64_t from, uint64_t count) {
  std::vector<uint64_t> ids;
  for (uint64_t i = 0; i < count; ++i) ids.push_back(from + i);
  return ids;
}

TEST_F(StatementRowListsTest, NodesWalkTheirOwnHeadsInOrderAcrossSections) {
  // Enough heads that the arena opens several node sections for each node.
  constexpr uint64_t kRows = 700;
  uint8_t* first = statement_.AddTableNode();
  uint8_t* second = statement_.AddTableNode();
  EXPECT_TRUE(Walk(context_, first).empty());
  for (uint64_t i = 0; i < kRows; ++i) AppendHead(first, 1 + i);
  for (uint64_t i = 0; i < kRows; ++i) AppendHead(second, 5000 + i);
  EXPECT_EQ(AsTableNode(first)->record_head_count, kRows);
  EXPECT_EQ(Walk(context_, first), Sequence(1, kRows));
  EXPECT_EQ(Walk(context_, second), Sequence(5000, kRows));
  // A second walk starts again from the first head.
  EXPECT_EQ(Walk(context_, first), Sequence(1, kRows));
}

TEST_F(StatementRowListsTest, ListsTravelWithTheStatementBuffer) {
  uint8_t* node = statement_.AddTableNode();
  for (uint64_t i = 0; i < 400; ++i) AppendHead(node, 10 + i);
  Received received(statement_, node);
  EXPECT_EQ(Walk(received.context, received.node), Sequence(10, 400));
}

TEST_F(StatementRowListsTest, HeadsOutOfTurnAreRefused) {
  uint8_t* node = statement_.AddTableNode();
  uint8_t* other = statement_.AddTableNode();
  AppendHead(node, 1);
  struct Case {
    const char* what;
    bool skip_a_head;    // a head made between the list's last and this one
    bool other_node;     // appended to a node whose list this object did not make
    bool no_head;        // a handle naming no whole head
  };
  const Case cases[] = {
      {"a head made out of turn", true, false, false},
      {"a list continued by another writer", false, true, false},
      {"a handle naming nothing", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.skip_a_head) (void)NewHead(99);
    uint8_t* target = node;
    if (c.other_node) {
      AsTableNode(other)->record_head_count = 1;
      AsTableNode(other)->first_record_head = AsTableNode(node)->first_record_head;
      target = other;
    }
    const uint32_t handle = c.no_head ? 0x7FFF0010u : NewHead(7);
    const uint32_t before = AsTableNode(target)->record_head_count;
    EXPECT_EQ(rows_.Append(context_, target, handle), kRecordHeaderInvalid);
    EXPECT_EQ(AsTableNode(target)->record_head_count, before);
  }
  // The list itself is unharmed, and takes the next head in turn.
  EXPECT_EQ(Walk(context_, node), std::vector<uint64_t>{1});
}

TEST_F(StatementRowListsTest, DamagedListsStopAtTheBreak) {
  uint8_t* sent = statement_.AddTableNode();
  for (uint64_t i = 0; i < 300; ++i) AppendHead(sent, 1 + i);
  Received received(statement_, sent);
  ASSERT_NE(received.node, nullptr);
  TableNodeHead& head = *AsTableNode(received.node);
  const uint32_t first = head.first_record_head;
  // The most heads the buffer's bytes could hold: accepted, and walked
  // until the heads run out.
  const uint32_t most = static_cast<uint32_t>(received.bytes.size() / 48);
  struct Case {
    const char* what;
    uint32_t count;
    uint32_t first_head;
    size_t heads_before_break;  // at least this many, the collected ones first
  };
  const Case cases[] = {
      {"a count past the heads made", most, first, 300},
      {"a count no arena could hold", 0xFFFFFFF0u, first, 0},
      {"a first head naming no section", 3, 0x7FFF0010u, 0},
      {"a first head at an offset's end", 3, (first & 0xFFFF0000u) | 0xFFF0u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    head.record_head_count = c.count;
    head.first_record_head = c.first_head;
    int32_t code = kOk;
    const std::vector<uint64_t> ids = Walk(received.context, received.node, &code);
    EXPECT_EQ(code, kRecordHeaderInvalid);
    ASSERT_GE(ids.size(), c.heads_before_break);
    EXPECT_LT(ids.size(), c.count);
    EXPECT_EQ(std::vector<uint64_t>(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(c.heads_before_break)),
              Sequence(1, c.heads_before_break));
  }
}

}  // namespace
}  // namespace trelun
