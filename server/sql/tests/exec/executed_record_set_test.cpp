// Record heads of a modifying statement: appended in the arena's node
// sections and walked in order across them.
#include <gtest/gtest.h>

#include <vector>

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/tests/session/trace_recorder.h"
#include "server/sql/exec/executed_record_set.h"
#include "server/sql/tests/exec/exec_fixture.h"

namespace trelun {
namespace {

class ExecutedRecordSet : public testing::ExecFixture {
 protected:
  // Every head's value and handle, walking from the first.
  static std::vector<uint64_t> Walk(CExecuteDataID& heads, std::vector<uint32_t>* handles = nullptr) {
    std::vector<uint64_t> values;
    heads.MoveFirstHead();
    while (true) {
      uint8_t* head = nullptr;
      uint32_t handle = 0;
      EXPECT_EQ(heads.NextRecordHead(&head, &handle), 0);
      if (head == nullptr) break;
      values.push_back(LoadUnaligned<uint64_t>(head, CExecuteDataID::kValueOffset));
      if (handles != nullptr) handles->push_back(handle);
    }
    return values;
  }
};

TEST_F(ExecutedRecordSet, HeadsContinueInTheNextSection) {
  CExecuteDataID heads(arena_);
  EXPECT_EQ(Walk(heads), std::vector<uint64_t>{});
  std::vector<uint64_t> expected;
  for (uint64_t i = 0; i < 5000; ++i) {
    ASSERT_EQ(heads.AddDataID(i * 3), 0);
    expected.push_back(i * 3);
  }
  EXPECT_EQ(heads.GetRecordCount(), 5000u);
  std::vector<uint32_t> handles;
  EXPECT_EQ(Walk(heads, &handles), expected);
  ASSERT_EQ(handles.size(), expected.size());
  EXPECT_NE(handles.front() >> 16, handles.back() >> 16) << "the heads fill more than one section";
  // Walking again gives the same heads.
  EXPECT_EQ(Walk(heads), expected);
  // Skipping heads 0 to 9 leaves head 10 next.
  ASSERT_EQ(heads.SkipRecordHeads(9), 0);
  uint8_t* head = nullptr;
  ASSERT_EQ(heads.NextRecordHead(&head), 0);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(LoadUnaligned<uint64_t>(head, CExecuteDataID::kValueOffset), 30u);
}

TEST_F(ExecutedRecordSet, ClearStartsANewChain) {
  CExecuteDataID heads(arena_);
  ASSERT_EQ(heads.AddDataID(1), 0);
  ASSERT_EQ(heads.AddDataID(2), 0);
  heads.Clear();
  EXPECT_EQ(Walk(heads), std::vector<uint64_t>{});
  ASSERT_EQ(heads.AddDataID(7), 0);
  const uint64_t id = 9;
  ASSERT_EQ(heads.AddRow(nullptr, &id), 0);
  EXPECT_EQ(Walk(heads), (std::vector<uint64_t>{7, 9}));
  // A walker over an existing chain.
  std::vector<uint32_t> handles;
  EXPECT_EQ(Walk(heads, &handles).size(), 2u);
  CExecuteDataID walker(arena_);
  walker.SetChain(handles[0], 2);
  EXPECT_EQ(Walk(walker), (std::vector<uint64_t>{7, 9}));
}

// A chain that breaks before its count is refused with 1307 and logged,
// with the code of the walk that met it.
TEST_F(ExecutedRecordSet, BrokenChainIsLoggedAndRefused) {
  testing::TraceRecorder trace;
  CExecuteDataID walker(arena_);
  // The first head lies in a section the arena does not have.
  walker.SetChain(0x7FFF0010, 3);
  uint8_t* head = nullptr;
  uint32_t handle = 0;
  EXPECT_EQ(walker.NextRecordHead(&head, &handle), kRecordHeaderInvalid);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(walker.SkipRecordHeads(0), kRecordHeaderInvalid);
  ASSERT_EQ(trace.codes, (std::vector<MessageCode>{11008001, 11007001}));
  EXPECT_EQ(trace.names[0], "CExecuteDataID::NextRecordHead");
  EXPECT_NE(trace.texts[1].find("3"), std::string::npos) << trace.texts[1];
}

}  // namespace
}  // namespace trelun
