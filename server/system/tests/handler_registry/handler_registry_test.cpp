// The registry of table-kind handlers, the choice of a statement's handler,
// and the entry points' order of calls and codes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/maps/map_results.h"
#include "formats/system_file_image.h"
#include "server/system/registry/handler_selection.h"
#include "server/system/registry/statement_dispatch.h"
#include "server/system/registry/storage_handler_registry.h"
#include "server/system/tests/support/recording_handler.h"

namespace trelun {
namespace {

using testing::RecordingHandler;

// A mapped system-file header whose loading flag the test sets.
struct SystemFileHeaderStandIn {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(256);
  // Points into bytes, so bytes must be declared first and keep its size; a copy of this struct
  // would still refer to the vector of the original.
  SystemFileImage image{bytes.data(), bytes.size()};
  // Byte 13 is the loading flag the image reads. The vector starts zeroed, so a new header counts
  // as loaded.
  void SetLoading(bool loading) { bytes[13] = loading ? 1 : 0; }
};

// Kind 1 is served by system_ and kind 2 by common_, so a test can tell from the returned pointer
// which kind was chosen.
class HandlerSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(registry_.Init(), kOk);
    ASSERT_EQ(registry_.Register(1, &system_), kOk);
    ASSERT_EQ(registry_.Register(2, &common_), kOk);
  }
  // Builds a new context with nothing but the head set, so no state passes from one case to the
  // next.
  int32_t Select(const StatementHeadRecord* head, const SystemFileImage* file, IVirtualMemObject** handler) {
    CExecuteContext context;
    context.statement_head = head;
    return GetMemObject(context, registry_, file, handler);
  }

  StorageHandlerRegistry registry_;
  RecordingHandler system_;
  RecordingHandler common_;
  SystemFileHeaderStandIn file_;
};

// A missing head and kind 0 both count as kind 2. Kind 1 is served whatever the state of the
// system file, while kind 2 is refused if the file is loading or not mapped. An unregistered kind
// such as 3 has a different code, and a refusal hands back null.
TEST_F(HandlerSelection, KindComesFromTheHeadOrIsOrdinary) {
  StatementHeadRecord head{};
  struct Case {
    const char* what;
    const StatementHeadRecord* head;
    uint8_t kind;
    bool loading;
    bool mapped;
    int32_t code;
    IVirtualMemObject* handler;
  } cases[] = {
      {"no statement head", nullptr, 0, false, true, kOk, &common_},
      {"kind 0", &head, 0, false, true, kOk, &common_},
      {"system kind", &head, 1, false, true, kOk, &system_},
      {"system kind while loading", &head, 1, true, true, kOk, &system_},
      {"ordinary kind while loading", &head, 2, true, true, kSystemLoadingFiles, nullptr},
      {"no head while loading", nullptr, 0, true, true, kSystemLoadingFiles, nullptr},
      {"system file not mapped", &head, 2, false, false, kSystemLoadingFiles, nullptr},
      {"system kind, file not mapped", &head, 1, false, false, kOk, &system_},
      {"kind without handler", &head, 3, false, true, kObjectClassIncorrect, nullptr},
  };
  for (const Case& c : cases) {
    head.binder_byte15 = c.kind;
    file_.SetLoading(c.loading);
    // Starts as a non-null value that is no handler, so the cases that expect null prove that
    // GetMemObject writes the result on failure too.
    IVirtualMemObject* handler = reinterpret_cast<IVirtualMemObject*>(1);
    EXPECT_EQ(Select(c.head, c.mapped ? &file_.image : nullptr, &handler), c.code) << c.what;
    EXPECT_EQ(handler, c.handler) << c.what;
  }
}

TEST_F(HandlerSelection, RegistryBeforeItsMapAndAgainForAKind) {
  StorageHandlerRegistry empty;
  EXPECT_EQ(empty.Find(2, false), nullptr);
  IVirtualMemObject* handler = nullptr;
  CExecuteContext context;
  // The file is mapped and not loading, so the empty registry alone causes the refusal, with the
  // same code as an unregistered kind.
  EXPECT_EQ(GetMemObject(context, empty, &file_.image, &handler), kObjectClassIncorrect);

  RecordingHandler newer;
  // kKeyPresent reports that the kind was already taken, yet the new handler replaces the old one.
  // Kind 0 follows it, since it is looked up as kind 2.
  EXPECT_EQ(registry_.Register(2, &newer), map_result::kKeyPresent);
  EXPECT_EQ(registry_.Find(2, false), &newer);
  EXPECT_EQ(registry_.Find(0, false), &newer);
  EXPECT_EQ(registry_.Find(2, true), nullptr);
  EXPECT_EQ(registry_.Find(1, true), &system_);
}

// Puts a recording handler in place of common_ for kind 2, hence the kKeyPresent in SetUp. With no
// statement head in context_, statements go to that handler, and calls_ shows the order of its
// steps.
class Dispatch : public HandlerSelection {
 protected:
  void SetUp() override {
    HandlerSelection::SetUp();
    ASSERT_EQ(registry_.Register(2, &recording_), map_result::kKeyPresent);
    state_.Set(ServiceState::kRunning);
    // dispatch_ was built while this pointer was still null, so it has to see the later value at
    // the time of a call; with a null kept from construction, ordinary statements would be refused
    // as still loading.
    mapped_ = &file_.image;
  }
  std::vector<std::string> calls_;
  RecordingHandler recording_{&calls_};
  ServiceStateByte state_;
  const SystemFileImage* mapped_ = nullptr;
  StatementDispatch dispatch_{registry_, state_, mapped_};
  CExecuteContext context_;
};

TEST_F(Dispatch, ServiceStateIsCheckedFirst) {
  struct Case {
    ServiceState state;
    int32_t code;
  } cases[] = {{ServiceState::kNotStarted, kSystemNotInitializedYet},
               {ServiceState::kSynchronising, kClusterSynchronizing}};
  for (const Case& c : cases) {
    state_.Set(c.state);
    EXPECT_EQ(dispatch_.ExecuteCommand(context_), c.code);
    EXPECT_EQ(dispatch_.GetRecordset(context_), c.code);
  }
  EXPECT_TRUE(calls_.empty());
  // Closing a statement needs no running service.
  EXPECT_EQ(dispatch_.ExecuteRollbackStep(context_, 5), kOk);
  EXPECT_EQ(calls_, (std::vector<std::string>{"rollback 5"}));
}

// The first failing phase stops those after it, and the close then runs with that phase's code: a
// BEFORE trigger failing with kBadArgument gives "rollback 25" and neither "prepare" nor "table".
// A failing close turns a success into kResourceReleaseFailed but does not hide an earlier
// failure.
TEST_F(Dispatch, ExecuteCommandRunsThePhasesAndClosesOnEveryPath) {
  struct Case {
    const char* what;
    // The values are given by position. before and after are the answers of the two trigger calls,
    // loaded into triggers[0] and triggers[1].
    int32_t dml, before, prepare, table, after, rollback;
    int32_t code;
    std::vector<std::string> calls;
  } cases[] = {
      {"success", kOk, kOk, kOk, kOk, kOk, kOk, kOk,
       {"dml", "triggers 0", "prepare", "table", "triggers 1", "rollback 0"}},
      {"collecting fails", kFailed, kOk, kOk, kOk, kOk, kOk, kFailed, {"dml", "rollback 1"}},
      // A failing trigger fails the statement, which the close takes back.
      {"a BEFORE trigger fails", kOk, kBadArgument, kOk, kOk, kOk, kOk, kBadArgument,
       {"dml", "triggers 0", "rollback 25"}},
      {"preparing fails", kOk, kOk, kOutOfMemory, kOk, kOk, kOk, kOutOfMemory,
       {"dml", "triggers 0", "prepare", "rollback 3"}},
      {"applying fails", kOk, kOk, kOk, kNullArgument, kOk, kOk, kNullArgument,
       {"dml", "triggers 0", "prepare", "table", "rollback 4"}},
      {"an AFTER trigger fails", kOk, kOk, kOk, kOk, kOutOfMemory, kOk, kOutOfMemory,
       {"dml", "triggers 0", "prepare", "table", "triggers 1", "rollback 3"}},
      {"closing fails", kOk, kOk, kOk, kOk, kOk, kFailed, kResourceReleaseFailed,
       {"dml", "triggers 0", "prepare", "table", "triggers 1", "rollback 0"}},
      {"closing a failure fails", kFailed, kOk, kOk, kOk, kOk, kFailed, kFailed, {"dml", "rollback 1"}},
  };
  for (const Case& c : cases) {
    calls_.clear();
    recording_.dml = c.dml;
    recording_.triggers[0] = c.before;
    recording_.triggers[1] = c.after;
    recording_.prepare = c.prepare;
    recording_.table = c.table;
    recording_.rollback = c.rollback;
    EXPECT_EQ(dispatch_.ExecuteCommand(context_), c.code) << c.what;
    EXPECT_EQ(calls_, c.calls) << c.what;
  }
}

TEST_F(Dispatch, GetRecordsetClosesWithTheQuerysCode) {
  recording_.select = kFailed;
  EXPECT_EQ(dispatch_.GetRecordset(context_), kFailed);
  EXPECT_EQ(calls_, (std::vector<std::string>{"select", "rollback 1"}));
  calls_.clear();
  // The query now succeeds and only its close fails, which is reported as kResourceReleaseFailed,
  // not as the handler's own kFailed.
  recording_.select = kOk;
  recording_.rollback = kFailed;
  EXPECT_EQ(dispatch_.GetRecordset(context_), kResourceReleaseFailed);
  EXPECT_EQ(dispatch_.ExecuteRollbackStep(context_, 0), kResourceReleaseFailed);
}

TEST_F(Dispatch, NonSystemStatementsWaitForTheFilesToLoad) {
  file_.SetLoading(true);
  EXPECT_EQ(dispatch_.ExecuteCommand(context_), kSystemLoadingFiles);
  // No handler was chosen, so there is nothing to close and not even a rollback is recorded.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(Dispatch, ChangesWaitForTheStartUpWhileQueriesAreServed) {
  std::atomic<bool> started{false};
  // The flag is passed by address, so the store further down is seen by the next call. It must
  // outlive the calls made through dispatch_.
  dispatch_.SetStartupFlag(&started);
  EXPECT_EQ(dispatch_.ExecuteCommand(context_), kInstanceNotInitialized);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(dispatch_.GetRecordset(context_), kOk);
  started = true;
  EXPECT_EQ(dispatch_.ExecuteCommand(context_), kOk);
}

TEST_F(Dispatch, AHeadOfAnotherTextFormatIsRefusedAtEveryEntry) {
  StatementHeadRecord head{};
  head.text_offset = kForeignTextOffset;
  context_.statement_head = &head;
  EXPECT_EQ(dispatch_.ExecuteCommand(context_), kVersionMismatch);
  EXPECT_EQ(dispatch_.GetRecordset(context_), kVersionMismatch);
  EXPECT_TRUE(calls_.empty());
  // Text that begins right behind the record is the accepted layout, so the same head now passes.
  head.text_offset = sizeof(StatementHeadRecord);
  EXPECT_EQ(dispatch_.GetRecordset(context_), kOk);
}

// Settles with a set answer and records where it ran.
class RecordingEnding final : public StatementEnding {
 public:
  explicit RecordingEnding(std::vector<std::string>* calls) : calls_(calls) {}
  // The answer for a statement that succeeded so far; a failed one keeps its own code. With 10076
  // set here, Settle turns 0 into 10076 but leaves 1 as 1.
  int32_t settle = kOk;
  int32_t Settle(CExecuteContext&, int32_t code) override {
    calls_->push_back("settle " + std::to_string(code));
    return code == kOk ? settle : code;
  }
  void Finish(CExecuteContext&, int32_t code, int32_t closed) override {
    calls_->push_back("finish " + std::to_string(code) + " closed " + std::to_string(closed));
  }

 private:
  // Not owned. It is the same list the handler writes to, which is what lets a test compare the
  // order of settling, closing and finishing.
  std::vector<std::string>* calls_;
};

// The code returned by Settle, not that of the steps, goes to both the rollback and Finish. In the
// "not durable" case the steps give 0, Settle answers 10076, and the close runs with 10076. Finish
// gets the close's result apart from the statement's code, so "finish 0 closed 1" is a kept
// statement whose close failed.
TEST_F(Dispatch, TheEndingSettlesBeforeTheCloseAndFinishesWithTheSettledCode) {
  struct Case {
    const char* what;
    int32_t table, settle, rollback;
    int32_t code;
    std::vector<std::string> calls;
  } cases[] = {
      {"kept", kOk, kOk, kOk, kOk,
       {"dml", "triggers 0", "prepare", "table", "triggers 1", "settle 0", "rollback 0", "finish 0 closed 0"}},
      // A commit record that cannot be made durable fails the statement: the
      // handler undoes it.
      {"not durable", kOk, kServiceNotRunning, kOk, kServiceNotRunning,
       {"dml", "triggers 0", "prepare", "table", "triggers 1", "settle 0", "rollback 10076", "finish 10076 closed 0"}},
      {"steps fail", kFailed, kOk, kOk, kFailed,
       {"dml", "triggers 0", "prepare", "table", "settle 1", "rollback 1", "finish 1 closed 0"}},
      // Settled as kept, it stays kept: the close's failure is reported.
      {"close fails", kOk, kOk, kFailed, kResourceReleaseFailed,
       {"dml", "triggers 0", "prepare", "table", "triggers 1", "settle 0", "rollback 0", "finish 0 closed 1"}},
      // A failed statement whose close fails too was not taken back.
      {"steps and close fail", kFailed, kOk, kFailed, kFailed,
       {"dml", "triggers 0", "prepare", "table", "settle 1", "rollback 1", "finish 1 closed 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls_.clear();
    // Only the table step and the close vary here; the other phases keep the handler's initial
    // answers.
    recording_.table = c.table;
    recording_.rollback = c.rollback;
    RecordingEnding ending(&calls_);
    ending.settle = c.settle;
    EXPECT_EQ(dispatch_.ExecuteCommand(context_, &ending), c.code);
    EXPECT_EQ(calls_, c.calls);
  }
}

}  // namespace
}  // namespace trelun
