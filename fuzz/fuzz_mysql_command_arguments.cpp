// The arguments of a command packet. Input: the packet's payload.
//
// Invariants:
//  - an empty payload is refused;
//  - every view read lies inside the payload;
//  - a COM_FIELD_LIST table name is at most 192 bytes and holds no NUL;
//  - a COM_QUERY or COM_STMT_PREPARE text is the payload's start with only
//    its terminating NULs cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/protocol/mysql/command_arguments.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "support/fuzz_check.h"

namespace {

bool Inside(const void* part, size_t length, std::span<const uint8_t> payload) {
  const auto* p = static_cast<const uint8_t*>(part);
  return length == 0 || (p >= payload.data() && p + length <= payload.data() + payload.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun::mysql;
  const std::span<const uint8_t> payload(data, size);
  CommandArguments arguments;
  const bool accepted = ParseCommandArguments(payload, &arguments);
  FUZZ_CHECK(!accepted || size > 0);
  if (!accepted) return 0;
  FUZZ_CHECK(Inside(arguments.body.data(), arguments.body.size(), payload));
  FUZZ_CHECK(Inside(arguments.text.data(), arguments.text.size(), payload));
  FUZZ_CHECK(Inside(arguments.table.data(), arguments.table.size(), payload));
  FUZZ_CHECK(Inside(arguments.wildcard.data(), arguments.wildcard.size(), payload));
  FUZZ_CHECK(Inside(arguments.data.data(), arguments.data.size(), payload));
  if (arguments.command == kComQuery || arguments.command == kComStmtPrepare) {
    FUZZ_CHECK(arguments.text.data() == reinterpret_cast<const char*>(data + 1));
    FUZZ_CHECK(arguments.text.empty() || arguments.text.back() != '\0');
    FUZZ_CHECK(std::all_of(data + 1 + arguments.text.size(), data + size, [](uint8_t b) { return b == 0; }));
  }
    if (arguments.command == kComFieldList) {
    FUZZ_CHECK(arguments.table.size() <= kFieldListTableLimit);
    FUZZ_CHECK(std::find(arguments.table.begin(), arguments.table.end(), '\0') == arguments.table.end());
  }
  return 0;
}
