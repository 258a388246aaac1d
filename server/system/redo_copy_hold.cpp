#include "server/system/redo_copy_hold.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/folder_ops.h"

namespace trelun {
namespace {

// The record's hold point: -1 when it is not to be held.
int64_t ArmedAt(const std::string& folder) {
  if (platform::PathExists(folder + "/held")) return -1;
  std::ifstream text(folder + "/hold");
  long long at = -1;
  if (!(text >> at) || at < 0) return -1;
  return at;
}

struct HoldState {
  std::string folder;
  uint64_t last_copied = UINT64_MAX;  // a record's first piece copies less than the last record did
  int64_t at = -1;
};

}  // namespace

std::function<void(uint64_t copied)> RedoCopyHoldFromEnvironment() {
  const char* folder = std::getenv(kHoldRedoVariable);
  if (folder == nullptr || *folder == '\0') return {};
  // Called under the ring's writer lock: one record at a time.
  auto state = std::make_shared<HoldState>();
  state->folder = folder;
  return [state](uint64_t copied) {
    if (copied <= state->last_copied) state->at = ArmedAt(state->folder);  // the first piece of a record
    state->last_copied = copied;
    if (state->at < 0 || copied < static_cast<uint64_t>(state->at)) return;
    if (FILE* held = std::fopen((state->folder + "/held").c_str(), "w")) std::fclose(held);
    for (;;) platform::SleepMs(1000);
  };
}

}  // namespace trelun
