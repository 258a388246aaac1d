#pragma once
// Test helpers for the shared layouts: a status block made as the
// persistence service makes it, and helper programs started as the other
// process of a test.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/flashback_exchange.h"
#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun::formats::testing {

using platform::testing::TestInstance;
using platform::testing::WaitChild;

// The status block and its two events, created in the current instance.
struct TestStatusBlock {
  platform::SharedMemory memory;
  platform::NamedEvent request;
  platform::NamedEvent answer;
  StatusBlockView view;

  void Create() {
    auto image = NewStatusBlockImage(static_cast<int32_t>(getpid()));
    ASSERT_EQ(memory.CreateOrOpen(kStatusBlockName, kStatusBlockSize, image), 0);
    ASSERT_EQ(request.CreateOrOpen(kFlashbackRequestEventName, platform::ResetMode::kAuto), 0);
    ASSERT_EQ(answer.CreateOrOpen(kFlashbackAnswerEventName, platform::ResetMode::kAuto), 0);
    view = StatusBlockView(static_cast<std::byte*>(memory.data()), memory.size());
  }
  FlashbackEvents events() { return {&request, &answer}; }
};

// Starts program with the arguments; the child's pid, or -1.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

inline int RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  pid_t pid = StartProgram(program, arguments);
  return pid > 0 ? WaitChild(pid) : -1;
}

inline void KillProgram(pid_t pid) {
  kill(pid, SIGKILL);
  WaitChild(pid);
}

}  // namespace trelun::formats::testing
