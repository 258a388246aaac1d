// optimizer_switch's commands on any text. Input: four bytes of starting
// flags, then the text SET gives.
//
// Invariants:
//  - a refused text leaves the flags as they were;
//  - an accepted one changes only known flags, and its text form, given
//    back as commands to any flags, makes exactly the same flags again.
#include <cstdint>
#include <string>

#include "core/text/optimizer_switch.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  constexpr uint32_t kKnown = (uint32_t{1} << kOptimizerSwitchFlags) - 1;
  const uint32_t before = input.Number<uint32_t>() & kKnown;
  const std::string text(input.Rest());
  uint32_t flags = before;
  if (!ApplyOptimizerSwitch(text, flags)) {
    FUZZ_CHECK(flags == before, fuzz::PrintHex("text", text));
    return 0;
  }
  FUZZ_CHECK((flags & ~kKnown) == 0, fuzz::PrintHex("text", text));
  char shown[kOptimizerSwitchTextBytes];
  const size_t length = FormatOptimizerSwitch(flags, shown);
  uint32_t again = ~flags & kKnown;
  FUZZ_CHECK(ApplyOptimizerSwitch(std::string(shown, length), again) && again == flags,
             fuzz::PrintHex("text", text));
  return 0;
}
