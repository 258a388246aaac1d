// The thin calls into a statement's table-kind handler: the frame's checks,
// the re-binding on -4 with its bound, and the release of the arena's
// holders on every path.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "formats/system_file_image.h"
#include "server/host/entry/handler_calls.h"
#include "server/host/entry/plan_info_reply.h"
#include "server/system/tests/support/recording_handler.h"

namespace trelun {
namespace {

using testing::RecordingHandler;

// An arena over a work buffer that counts the releases of its holders.
struct CountingArena : CServiceBson {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(0x100000);
  int releases = 0;
  CountingArena() {
    EXPECT_EQ(AttachWorkBuffer(0, buffer.data(), static_cast<uint32_t>(buffer.size()), 0), kOk);
    EXPECT_EQ(PrepareWorkAreas(), kOk);
  }
  void ReleaseHolders() override {
    ++releases;
    CServiceBson::ReleaseHolders();
  }
};

class HandlerCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(registry_.Init(), kOk);
    ASSERT_EQ(registry_.Register(2, &handler_), kOk);
    state_.Set(ServiceState::kRunning);
    frame_.registry = &registry_;
    frame_.state = &state_;
    frame_.system_file = &image_;
    frame_.bind_transaction = [this](CExecuteContext&) {
      ++binds_;
      return bind_result_;
    };
    head_.binder_byte15 = 2;
    context_.statement_head = &head_;
    context_.arena = &arena_;
    arena_.releases = 0;  // what setting the arena up released
  }

  RecordingHandler handler_;
  StorageHandlerRegistry registry_;
  ServiceStateByte state_;
  std::vector<uint8_t> header_ = std::vector<uint8_t>(256);  // loading byte 0: files loaded
  SystemFileImage image_{header_.data(), header_.size()};
  HandlerCallFrame frame_;
  int binds_ = 0;
  int32_t bind_result_ = kOk;
  StatementHeadRecord head_{};
  CountingArena arena_;
  CExecuteContext context_;
};

TEST_F(HandlerCalls, ARebindAnswerIsBoundAgainAndRetriedUntilTheHandlerAnswers) {
  handler_.dml_script = {kHandlerRebind, kHandlerRebind, kOk};
  EXPECT_EQ(RunHandlerDispatch(frame_, context_), kOk);
  EXPECT_EQ(handler_.dml_calls, 3);
  EXPECT_EQ(binds_, 2);
  EXPECT_EQ(arena_.releases, 1);
}

TEST_F(HandlerCalls, AHandlerThatAlwaysAsksForARebindStopsAtTheBound) {
  handler_.dml = kHandlerRebind;
  EXPECT_EQ(RunHandlerDispatch(frame_, context_), kStatementRebindLimit);
  EXPECT_EQ(handler_.dml_calls, kRebindLimit + 1);
  EXPECT_EQ(binds_, kRebindLimit);
  EXPECT_EQ(arena_.releases, 1);
}

TEST_F(HandlerCalls, AFailedRebindEndsTheCallAndReleasesTheHolders) {
  handler_.dml = kHandlerRebind;
  struct Case {
    int32_t bind_result;
    int32_t expected;
  } cases[] = {{kOutOfMemory, kBsonSpaceTooSmall}, {kDeadlock, kDeadlock}};
  for (const Case& c : cases) {
    handler_.dml_calls = 0;
    arena_.releases = 0;
    bind_result_ = c.bind_result;
    EXPECT_EQ(RunHandlerDispatch(frame_, context_), c.expected);
    EXPECT_EQ(handler_.dml_calls, 1);
    EXPECT_EQ(arena_.releases, 1);
  }
}

TEST_F(HandlerCalls, StatementsOfClass33KeepTheirHolders) {
  head_.statement_class = kKeepHoldersClass;
  handler_.dml = 1234;
  EXPECT_EQ(RunHandlerDispatch(frame_, context_), 1234);
  EXPECT_EQ(arena_.releases, 0);
}

TEST_F(HandlerCalls, TheFrameAnswersBeforeAnyHandlerIsCalled) {
  StorageHandlerRegistry unmade;
  struct Case {
    const char* what;
    const StorageHandlerRegistry* registry;
    ServiceState state;
    int32_t expected;
  } cases[] = {
      {"no registry", nullptr, ServiceState::kRunning, kSystemNotInitialized},
      {"registry without its map", &unmade, ServiceState::kRunning, kSystemNotInitialized},
      {"service not started", &registry_, ServiceState::kNotStarted, kSystemNotInitializedYet},
      {"service synchronising", &registry_, ServiceState::kSynchronising, kClusterSynchronizing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame_.registry = c.registry;
    state_.Set(c.state);
    EXPECT_EQ(RunHandlerDispatch(frame_, context_), c.expected);
    EXPECT_EQ(RunHandlerStep(frame_, context_), c.expected);
    EXPECT_EQ(RunHandlerHook(frame_, context_, 0), c.expected);
  }
  EXPECT_EQ(handler_.dml_calls, 0);
  EXPECT_EQ(arena_.releases, 0);
}

TEST_F(HandlerCalls, StepAndHookReachTheirOperations) {
  std::vector<std::string> calls;
  RecordingHandler recording(&calls);
  ASSERT_EQ(registry_.Register(3, &recording), kOk);
  head_.binder_byte15 = 3;
  recording.prepare = 77;
  EXPECT_EQ(RunHandlerStep(frame_, context_), 77);
  EXPECT_EQ(RunHandlerHook(frame_, context_, 1), kOk);
  EXPECT_EQ(calls, (std::vector<std::string>{"prepare", "triggers 1"}));
}

TEST(PlanInfoReply, IsTheNativeReplyBodyOf172Bytes) {
  PlanInfoReply reply{};
  EXPECT_EQ(sizeof reply, 172u);
  EXPECT_EQ(offsetof(PlanInfoReply, evaluation), 68u);
}

}  // namespace
}  // namespace trelun
