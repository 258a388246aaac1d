// One logged statement run again: the entry becomes the statement document
// again, its table kind's handler runs the operations of the kind asked,
// and the statement ends with the run's result. A damaged entry reaches no
// handler.
#include "server/host/start/redo_plan_execution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "formats/redo_record.h"
#include "formats/system_file_image.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/storage/transaction/redo_statement.h"
#include "server/system/registry/storage_handler_registry.h"
#include "server/system/tests/support/recording_handler.h"

namespace trelun {
namespace {

using Calls = std::vector<std::string>;

constexpr int64_t kStamp = 4242;

// A statement's document as the redo writer logs it: the head carries the
// record tag and the transaction's stamp, the length word counts the end
// tag, which follows the document.
std::vector<uint8_t> LoggedStatement(StatementClass statement_class) {
  testing::TestStatement statement(static_cast<uint8_t>(statement_class));
  statement.AddTableNode();
  std::vector<uint8_t> bytes = statement.Serialized();
  // Taken before the end tag is appended, so the tag's size is added by hand. After the insert
  // below, the word equals bytes.size().
  const uint32_t length = static_cast<uint32_t>(bytes.size()) + formats::kRedoEndTagSize;
  std::memcpy(bytes.data() + offsetof(formats::RedoRecordHead, length), &length, sizeof length);
  std::memcpy(bytes.data() + offsetof(formats::RedoRecordHead, tag), &formats::kRedoRecordTag, sizeof(uint32_t));
  std::memcpy(bytes.data() + offsetof(formats::RedoRecordHead, stamp), &kStamp, sizeof kStamp);
  const uint32_t end_tag = formats::kRedoEndTag;
  bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&end_tag),
               reinterpret_cast<const uint8_t*>(&end_tag) + sizeof end_tag);
  return bytes;
}

// Runs ExecuteRedoPlan against a real handler registry whose one registered handler writes the
// name of each operation into calls_. Tests steer the outcome through the handler's result fields
// and read the order of operations from calls_.
class RedoPlanExecution : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(registry_.Init(), kOk);
    ASSERT_EQ(registry_.Register(2, &handler_), kOk);
    parts_.handlers = &registry_;
    parts_.system_file = &image_;
    parts_.services = &services_;
  }

  // Member order matters from here on: image_ is built over header_'s bytes and handler_ keeps a
  // pointer to calls_, so each must follow what it refers to.
  std::vector<uint8_t> header_ = std::vector<uint8_t>(256);  // mapped, not loading
  SystemFileImage image_{header_.data(), header_.size()};
  StorageHandlerRegistry registry_;
  Calls calls_;
  testing::RecordingHandler handler_{&calls_};
  TableKindServices services_;
  RedoPlanParts parts_;
};

// The lists are compared whole, so an extra, missing or reordered operation fails. Each list ends
// in "rollback 0": the statement end is called after a good run too and is handed the run's
// result. The row kinds differ from their plain counterparts just in the number, as in "replay 1"
// against "replay 0".
TEST_F(RedoPlanExecution, EachKindRunsItsOperationsAndEndsTheStatement) {
  struct Case {
    RedoApplyKind kind;
    Calls calls;
  };
  const Case cases[] = {
      {RedoApplyKind::kApplyNormal, {"pre-recover", "recover", "rollback 0"}},
      {RedoApplyKind::kRollback, {"revert 0", "rollback 0"}},
      {RedoApplyKind::kRollbackKeys, {"revert keys", "rollback 0"}},
      {RedoApplyKind::kApplyKeys, {"replay keys", "rollback 0"}},
      {RedoApplyKind::kApply, {"replay 0", "rollback 0"}},
      {RedoApplyKind::kRollbackRows, {"revert 1", "rollback 0"}},
      {RedoApplyKind::kApplyRows, {"replay 1", "rollback 0"}},
  };
  // One unchanged entry serves all the cases, so a difference in the calls can come from the kind
  // alone.
  const std::vector<uint8_t> entry = LoggedStatement(StatementClass::kInsert);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    calls_.clear();
    EXPECT_EQ(ExecuteRedoPlan(parts_, entry, c.kind), kOk);
    EXPECT_EQ(calls_, c.calls);
  }
}

TEST_F(RedoPlanExecution, AFailedRunEndsTheStatementWithItsFailure) {
  // The failure already shows at "pre-recover": "recover" is not run after it, and the statement
  // end receives kDuplicateEntry in place of 0.
  handler_.replay = kDuplicateEntry;
  EXPECT_EQ(ExecuteRedoPlan(parts_, LoggedStatement(StatementClass::kInsert), RedoApplyKind::kApplyNormal),
            kDuplicateEntry);
  EXPECT_EQ(calls_, (Calls{"pre-recover", "rollback " + std::to_string(kDuplicateEntry)}));
  // A statement end that fails after a good run is answered too.
  calls_.clear();
  handler_.replay = kOk;
  // The run itself now answers kOk, so kResourceReleaseFailed can come from the statement end
  // alone.
  handler_.rollback = kResourceReleaseFailed;
  EXPECT_EQ(ExecuteRedoPlan(parts_, LoggedStatement(StatementClass::kInsert), RedoApplyKind::kApply),
            kResourceReleaseFailed);
}

TEST_F(RedoPlanExecution, DamagedEntriesReachNoHandler) {
  const std::vector<uint8_t> good = LoggedStatement(StatementClass::kUpdate);
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
  };
  // Each case breaks one property of a good entry. Cutting 5 bytes removes the four-byte end tag
  // and the last byte of the document, so the length word no longer fits. Flipping the last byte
  // spoils the end tag while the length still fits. The 0xEE fill covers bytes 24 to 43 and leaves
  // the record tag and the end tag as they were, so this entry has to be refused for its content.
  const Case cases[] = {
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 5); }},
      {"no end tag", [](std::vector<uint8_t>& b) { b.back() ^= 0xFF; }},
      {"no record tag", [](std::vector<uint8_t>& b) { b[4] ^= 0xFF; }},
      {"a control record's kind", [](std::vector<uint8_t>& b) { b[8] = 11; }},
      {"head words that break the document", [](std::vector<uint8_t>& b) { std::memset(b.data() + 24, 0xEE, 20); }},
      {"head only", [](std::vector<uint8_t>& b) { b.resize(sizeof(formats::RedoRecordHead)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that damage does not add up and each refusal belongs to the
    // case named in the trace.
    std::vector<uint8_t> entry = good;
    c.damage(entry);
    calls_.clear();
    EXPECT_EQ(ExecuteRedoPlan(parts_, entry, RedoApplyKind::kApply), kRedoStatementDamaged);
    EXPECT_TRUE(calls_.empty());
  }
  std::vector<uint8_t> body;
  uint32_t length = 0;
  // The undamaged entry must load, which shows that the refusals above come from the damage and
  // not from the entry itself. The check is fatal because the comparison below reads length - 4
  // bytes from body.
  ASSERT_EQ(LoadRedoStatement(good, &body, &length), kOk);
  EXPECT_EQ(length, good.size() - formats::kRedoEndTagSize);
  // The first four bytes, the length word, are left out of the comparison, and it stops before the
  // end tag, which the returned length does not count.
  EXPECT_EQ(std::memcmp(body.data() + 4, good.data() + 4, length - 4), 0) << "the document, as it was";
}

// Without a system file the same kind of entry that runs in the tests above is answered with
// kSystemLoadingFiles, and the empty call list shows that not even the statement end reached the
// handler.
TEST_F(RedoPlanExecution, OrdinaryTablesWaitForTheFilesToBeLoaded) {
  parts_.system_file = nullptr;
  EXPECT_EQ(ExecuteRedoPlan(parts_, LoggedStatement(StatementClass::kInsert), RedoApplyKind::kApply),
            kSystemLoadingFiles);
  EXPECT_TRUE(calls_.empty());
}

}  // namespace
}  // namespace trelun
