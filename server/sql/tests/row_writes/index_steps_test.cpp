// What each index step asks of the index: the image its key comes from,
// the row the key names, the operation and its checks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/tablekinds/step_lists.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/system/tests/support/trace_capture.h"

namespace trelun {
namespace {

using testing::FakeTables;
using testing::TestStatement;

// Stands in for the index writer: it changes no index, keeps a copy of each request a step handler
// builds and answers with a code the test picks. The tests add record heads and steps to one
// statement, run them through the handler's ExecuteStep or RevertStep, and then read the requests
// kept here or compare the code the handler returned. The indexes, the services and the context
// live in the fixture, so a test changes the outcome by changing those between calls.
class RecordingKeys final : public IIndexKeyWriter {
 public:
  std::vector<IndexKeyRequest> requests;
  // Answers each later request until a test sets another code; a refused request is recorded all
  // the same.
  int32_t code = kOk;
  int32_t ApplyKey(CExecuteContext&, uint8_t*, const IndexKeyRequest& request) override {
    requests.push_back(request);
    return code;
  }
};

class IndexSteps : public ::testing::Test {
 protected:
  // The services are filled before the context is made, and the table is bound last because
  // BindTableRef takes that context. Index 13 keeps the kind AddIndex gave it.
  IndexSteps() : statement_(3) {
    node_ = statement_.AddTableNode();
    tables_.AddIndex(11, 1)->m_nIndexKind = 1;  // primary key
    tables_.AddIndex(12, 2)->m_nIndexKind = 2;  // unique
    tables_.AddIndex(13, 3);                    // plain
    services_.tables = &tables_;
    services_.index_keys = &keys_;
    context_ = statement_.Context(&services_);
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_EQ(tables_.BindTableRef(context_, node_), kOk);
  }
  // A step of the last head added.
  StepRecord* Step(StepKind kind, uint32_t index) {
    // Takes back() of the node's rows, so a test must add a record head before it asks for a step.
    StepRecord* step = nullptr;
    EXPECT_EQ(AppendStep(context_, node_, kind, statement_.Rows(node_).back(), &step), kOk);
    // AppendStep is given only the kind and the head, so the index is named on the record
    // afterwards.
    step->set_index_id(index);
    return step;
  }

  TestStatement statement_;
  uint8_t* node_;
  FakeTables tables_;
  RecordingKeys keys_;
  // The context refers to this object rather than to a copy, so a service cleared in mid-test is
  // missing from the next step on.
  TableKindServices services_;
  CExecuteContext context_;
  CCommonMemObject handler_;
};

// A revert names the same image and row as its forward step and turns the operation round. For an
// update that moved row 42 to 7, the new key goes in under 7 and comes out from under 7, while the
// old key leaves 42 and returns to 42.
TEST_F(IndexSteps, EachStepAndRevertAsksForItsKey) {
  constexpr KeyImage kNew = KeyImage::kNew;
  constexpr KeyImage kOld = KeyImage::kOld;
  constexpr KeyImage kNone = KeyImage::kNone;
  constexpr KeyOperation kInsert = KeyOperation::kInsert;
  constexpr KeyOperation kDelete = KeyOperation::kDelete;
  struct Case {
    const char* what;
    StepKind kind;
    bool revert;
    RecordHeadKind head_kind;
    uint64_t moved_to;  // where an update moved the row (42: where it lay)
    uint32_t index;
    KeyImage image;
    // The other image when an update left the row in place, so that equal keys can be skipped. It
    // is kNone once the row has moved, because the entry must then name another row even if the
    // key is equal.
    KeyImage unchanged_against;
    uint64_t row;
    KeyOperation operation;
    // Expected when a key enters index 11 or 12, also when a delete's revert puts it back. The
    // revert of an update's old key is the exception: it asks for no check.
    bool unique;
    bool null_primary;
  } cases[] = {
      {"insert, primary key", StepKind::kInsertIndex, false, RecordHeadKind::kInsert, 0, 11, kNew, kNone, 42, kInsert,
       true, true},
      {"insert, unique", StepKind::kInsertIndex, false, RecordHeadKind::kInsert, 0, 12, kNew, kNone, 42, kInsert, true,
       false},
      {"insert, plain", StepKind::kInsertIndex, false, RecordHeadKind::kInsert, 0, 13, kNew, kNone, 42, kInsert, false,
       false},
      {"insert reverted: an insert head names its own row", StepKind::kInsertIndex, true, RecordHeadKind::kInsert, 7, 13,
       kNew, kNone, 42, kDelete, false, false},
      {"delete", StepKind::kDeleteIndex, false, RecordHeadKind::kDelete, 0, 11, kOld, kNone, 42, kDelete, false,
       false},
      {"delete reverted: the key goes back checked", StepKind::kDeleteIndex, true, RecordHeadKind::kDelete, 0, 11,
       kOld, kNone, 42, kInsert, true, true},
      {"update, in place: equal keys left alone", StepKind::kUpdateInsertIndex, false, RecordHeadKind::kUpdate, 0, 12,
       kNew, kOld, 42, kInsert, true, false},
      {"update, old key", StepKind::kUpdateDeleteIndex, false, RecordHeadKind::kUpdate, 0, 12, kOld, kNew, 42, kDelete,
       false, false},
      {"update, moved: new key under the new row", StepKind::kUpdateInsertIndex, false, RecordHeadKind::kUpdate, 7,
       13, kNew, kNone, 7, kInsert, false, false},
      {"update, moved: old key under the former row", StepKind::kUpdateDeleteIndex, false, RecordHeadKind::kUpdate, 7,
       13, kOld, kNone, 42, kDelete, false, false},
      {"update reverted: new key out", StepKind::kUpdateInsertIndex, true, RecordHeadKind::kUpdate, 0, 11, kNew, kOld,
       42, kDelete, false, false},
      {"update reverted, moved: new key out of the new row", StepKind::kUpdateInsertIndex, true,
       RecordHeadKind::kUpdate, 7, 11, kNew, kNone, 7, kDelete, false, false},
      {"update reverted: old key back as it was", StepKind::kUpdateDeleteIndex, true, RecordHeadKind::kUpdate, 7, 11,
       kOld, kNone, 42, kInsert, false, false},
  };
  for (const Case& c : cases) {
    RecordHeadRecord* head = statement_.AddRecordHead(node_, c.head_kind, 42, c.moved_to);
    StepRecord* step = Step(c.kind, c.index);
    // The heads and steps of earlier cases stay on the node, but the requests must not, or
    // requests[0] would be the first case's.
    keys_.requests.clear();
    // A revert case has no ExecuteStep before it, so the request has to follow from the step and
    // its head alone.
    const int32_t code =
        c.revert ? handler_.RevertStep(context_, *step, node_) : handler_.ExecuteStep(context_, *step, node_);
    ASSERT_EQ(code, kOk) << c.what;
    // Fatal, since the next line reads requests[0].
    ASSERT_EQ(keys_.requests.size(), 1u) << c.what;
    const IndexKeyRequest& r = keys_.requests[0];
    EXPECT_EQ(r.index->m_nIndexID, static_cast<int32_t>(c.index)) << c.what;
    EXPECT_EQ(r.head, head) << c.what;
    EXPECT_EQ(r.image, c.image) << c.what;
    EXPECT_EQ(r.unchanged_against, c.unchanged_against) << c.what;
    // A moved-to value of 7 chooses the row only for an update's new key; the insert head that
    // carries 7 still gives 42.
    EXPECT_EQ(r.data_id, c.row) << c.what;
    EXPECT_EQ(r.operation, c.operation) << c.what;
    EXPECT_EQ(r.check_unique, c.unique) << c.what;
    EXPECT_EQ(r.refuse_null_primary, c.null_primary) << c.what;
    // Both halves of an update set own_version, forward and reverted; inserts and deletes leave it
    // false.
    const bool update = c.kind == StepKind::kUpdateInsertIndex || c.kind == StepKind::kUpdateDeleteIndex;
    EXPECT_EQ(r.own_version, update) << c.what;
  }
}

TEST_F(IndexSteps, TheKeyWritersRefusalIsTheSteps) {
  statement_.AddRecordHead(node_, RecordHeadKind::kInsert, 42);
  for (int32_t code : {kNullPrimaryKey, kDuplicateEntry}) {
    // Two different codes show that the handler hands on what it was given instead of one code of
    // its own.
    keys_.code = code;
    EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kInsertIndex, 11), node_), code);
  }
  // A revert's removal of a key that never went in has nothing to do; other
  // failures are reported.
  keys_.code = kKeyNotFound;
  EXPECT_EQ(handler_.RevertStep(context_, *Step(StepKind::kInsertIndex, 11), node_), kOk);
  // The same code from a forward removal is returned as it is; only the revert takes a missing key
  // for work already undone.
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kDeleteIndex, 11), node_), kKeyNotFound);
  keys_.code = kFailed;
  EXPECT_EQ(handler_.RevertStep(context_, *Step(StepKind::kInsertIndex, 11), node_), kFailed);
}

TEST_F(IndexSteps, AStepOfAnIndexWithoutAKeyClassFailsItsRevertHasNothingToDo) {
  // The index's key columns have no key class: the step fails before any
  // key goes in, so each kind's revert succeeds and the statement's
  // revert is complete.
  keys_.code = kBtreeIndexTypeInvalid;
  for (const StepKind kind :
       {StepKind::kInsertIndex, StepKind::kDeleteIndex, StepKind::kUpdateInsertIndex, StepKind::kUpdateDeleteIndex}) {
    // The head has to fit the step: the two update kinds share an update head, the others have
    // their own.
    statement_.AddRecordHead(node_, kind == StepKind::kInsertIndex ? RecordHeadKind::kInsert
                                    : kind == StepKind::kDeleteIndex ? RecordHeadKind::kDelete
                                                                     : RecordHeadKind::kUpdate,
                             42);
    StepRecord* step = Step(kind, 13);
    EXPECT_EQ(handler_.ExecuteStep(context_, *step, node_), kBtreeIndexTypeInvalid) << static_cast<int>(kind);
    // Reverts the very record that just failed. The writer still refuses, so kOk means the handler
    // absorbed this code, both for reverts that remove a key and for those that put one back.
    EXPECT_EQ(handler_.RevertStep(context_, *step, node_), kOk) << static_cast<int>(kind);
  }
}

TEST_F(IndexSteps, AStepOfADroppedIndexIsLoggedItsRevertAndReplaySkipped) {
  statement_.AddRecordHead(node_, RecordHeadKind::kInsert, 42);
  // Must exist before the first step runs, as the lines counted below come from the next two
  // calls.
  testing::TraceCapture trace;
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kInsertIndex, 99), node_), kNullArgument);
  EXPECT_EQ(handler_.RevertStep(context_, *Step(StepKind::kInsertIndex, 99), node_), kOk);
  EXPECT_TRUE(keys_.requests.empty());
  int logged = 0;
  for (const auto& line : trace.Lines()) {
    // The line must carry both the code and the index id, so an unrelated trace line is not
    // counted.
    if (line.code == CCommonMemObject::kIndexStepIndexGone && line.text.find("99") != std::string::npos) ++logged;
  }
  // One line from the step and one from the revert. The count is taken before the replay, so it
  // says nothing of what that logs.
  EXPECT_EQ(logged, 2);
  // A statement applied again from the log after its index was dropped has
  // nothing to apply to it.
  context_.flags |= kContextReplay;
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kInsertIndex, 99), node_), kOk);
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kUpdateDeleteIndex, 99), node_), kOk);
  EXPECT_TRUE(keys_.requests.empty());
  // The last check is about an ordinary statement, so the flag must be gone before it.
  context_.flags &= ~kContextReplay;
  // Without a key writer nothing is taken for done.
  services_.index_keys = nullptr;
  // Index 11 exists, so this failure comes from the missing writer and not from a missing index.
  EXPECT_EQ(handler_.ExecuteStep(context_, *Step(StepKind::kInsertIndex, 11), node_), kNullArgument);
}

}  // namespace
}  // namespace trelun
