#pragma once
// Test helpers for the shared layouts: a status block made as the
// persistence service makes it, and helper programs started as the other
// process of a test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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

// Starts program with the arguments; the child's pid, or -1. With an
// output descriptor, the program's standard output goes there.
inline pid_t StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                          int output = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    if (output >= 0 && dup2(output, STDOUT_FILENO) < 0) _exit(127);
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

// Runs program and appends what it writes to its standard output to
// *output; its exit code, as RunProgram.
inline int RunProgramForOutput(const std::string& program, const std::vector<std::string>& arguments,
                               std::string* output) {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  pid_t pid = StartProgram(program, arguments, pipe_ends[1]);
  close(pipe_ends[1]);
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(pipe_ends[0], chunk, sizeof chunk);
    if (n > 0) {
      output->append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  return pid > 0 ? WaitChild(pid) : -1;
}

inline void KillProgram(pid_t pid) {
  kill(pid, SIGKILL);
  WaitChild(pid);
}

}  // namespace trelun::formats::testing
