#pragma once
// The 59 system parameters: signed 32-bit integers in the system-file
// header, numbered 1 to 59, read and written through the header accessors
// of formats/ (one access each; a write raises the header's change stamp to
// the caller's stamp and then releases the changed flag, so the persistence
// service saves the header). The name table is what V$PARAMETER lists; a
// name turns back into its number by exact, case-sensitive comparison.
#include <cstdint>
#include <string_view>

#include "formats/system_file_image.h"
#include "formats/system_parameter_table.h"

namespace trelun {

// Whether ALTER SYSTEM SET may write parameter n: those the running
// server reads where it uses them (the connection limit, the trace levels,
// the slow-statement threshold, the lock and idle waits, the packet
// limit). The others size or place what the instance was made with, and a
// value written for them could stop the next start.
bool IsLiveParameter(int32_t n);

// The name of parameter n, or null outside 1 to 59.
const char* ParameterName(int32_t n);
// 1 to 59, or 0 when the name is not in the table.
int32_t GetParameterNumber(std::string_view name);

// The value of parameter n from the attached header (image null: not
// attached). 0 with a log line when there is no header or n is outside
// 1 to 59, so callers that divide by a parameter must cope with 0.
int32_t ReadParameterValue(const SystemFileImage* image, int32_t n);
// max_allowed_packet: the largest packet and the longest text result a
// statement may make. A parameter below the smallest the server takes
// (1024, an instance made before it was kept) reads as the default.
inline constexpr int64_t kDefaultMaxAllowedPacket = SystemParameterRowOf(kParamMaxAllowedPacket).default_value;
inline constexpr int32_t kSmallestMaxAllowedPacket = SystemParameterRowOf(kParamMaxAllowedPacket).min;
int64_t MaxAllowedPacket(const SystemFileImage* image);
// Stores the value, raises the header's change stamp to `stamp` and sets
// its changed flag. kSystemParametersUnavailable without a header,
// kInvalidSystemParameterName for n outside 1 to 59 (both logged).
[[nodiscard]] int32_t WriteParameterValue(const SystemFileImage* image, int64_t stamp, int32_t n, int32_t value);

}  // namespace trelun
