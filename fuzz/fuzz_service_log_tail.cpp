// The end of a service's log as trelun-config shows it after a start that
// failed: any bytes may sit in a log (paths, names, texts a client sent).
// Input: a count byte, the run's start marker, then the log's text.
//
// Invariants:
//  - at most `count` lines, none empty and none holding a line feed;
//  - each line is a part of the text, in the order the text has them;
//  - no line holds the marker: only the lines after its last one are shown.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "tools/config/service_log_tail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const size_t count = input.Byte() % 16;
  const std::string_view marker = input.Part();
  const std::string_view text = input.Rest();
  const std::vector<std::string> lines = LastLinesOf(text, count, marker);
  FUZZ_CHECK(lines.size() <= count, fuzz::PrintHex("text", text));
  size_t from = 0;
  for (const std::string& line : lines) {
    FUZZ_CHECK(!line.empty() && line.find('\n') == std::string::npos, fuzz::PrintHex("line", line));
    FUZZ_CHECK(marker.empty() || line.find(marker) == std::string::npos, fuzz::PrintHex("line", line));
    const size_t at = text.find(line, from);
    FUZZ_CHECK(at != std::string_view::npos, fuzz::PrintHex("line", line));
    from = at + line.size();
  }
  return 0;
}
