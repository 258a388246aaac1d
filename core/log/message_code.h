#pragma once
// A message code names one log call site: its decimal digits read MMMFFFSSS,
// module, function within the module and serial within the function.
#include <cstdint>

namespace trelun {

using MessageCode = int32_t;

constexpr int32_t MessageModule(MessageCode code) { return code / 1000000; }
constexpr int32_t MessageFunction(MessageCode code) { return (code / 1000) % 1000; }
constexpr int32_t MessageSerial(MessageCode code) { return code % 1000; }

}  // namespace trelun
