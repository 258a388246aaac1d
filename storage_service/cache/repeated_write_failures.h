#pragma once
// The failed writes of each cached file in a row. A write that fails is
// queued again by the server (its block stays dirty), so a file whose
// writes cannot succeed (a header that places blocks where the file has
// none) would be tried without end, each try logged. Once a file's writes
// have failed the same way kGiveUpAfter times in a row the file is given
// up: it is said once, its writes are no longer tried and its blocks no
// longer queued again, and no stamp is confirmed while it stays (what it
// did not write is still in the redo log).
#include <array>
#include <cstdint>

namespace trelun::storage_service {

class RepeatedWriteFailures {
 public:
  static constexpr int32_t kGiveUpAfter = 8;

  // A write of file `number` (its entry `owner`) failed with `code`: true
  // the one time this gives the file up.
  bool Failed(uint8_t number, const void* owner, int32_t code) {
    Run& run = RunOf(number, owner);
    if (run.given_up) return false;
    run.count = run.count > 0 && run.code == code ? run.count + 1 : 1;
    run.code = code;
    run.given_up = run.count >= kGiveUpAfter;
    return run.given_up;
  }
  // A write of the file succeeded: its run of failures ends.
  void Written(uint8_t number, const void* owner) {
    Run& run = RunOf(number, owner);
    run.count = 0;
  }
  bool GivenUp(uint8_t number, const void* owner) const {
    const Run& run = runs_[number];
    return run.owner == owner && run.given_up;
  }
  int32_t Count(uint8_t number) const { return runs_[number].count; }

 private:
  struct Run {
    const void* owner = nullptr;  // a file added again under the number starts afresh
    int32_t code = 0;
    int32_t count = 0;
    bool given_up = false;
  };

  Run& RunOf(uint8_t number, const void* owner) {
    Run& run = runs_[number];
    if (run.owner != owner) run = Run{owner};
    return run;
  }

  std::array<Run, 256> runs_{};
};

}  // namespace trelun::storage_service
