#pragma once
// The checks of a creation request, all made before anything is written:
// the instance name, the eight sizes, the ports, the preset, this machine's
// address and a given password. Each refusal is told to the front end.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/config/creation_events.h"
#include "tools/config/instance_request.h"

namespace trelun {

// A request whose values passed the checks.
struct CheckedRequest {
  std::string name;
  int32_t preset = 0;
  int32_t sizes[kSizeRowCount] = {};
  int32_t listen_port = 0;     // 0: take the configuration's
  int32_t mysql_port = 0;      // 0: take the configuration's
  std::string local_ip;
  std::string listen_ip;       // empty: the configuration's
  bool password_given = false;
  std::string password;
};

// Whether a name can be one folder and the header's name field: not empty,
// no '/', not "." or "..", no control byte, no blank at either end, valid
// UTF-8 of at most 31 bytes.
bool IsInstanceName(std::string_view name);

// Whether a text is one plain file name: the rule above without the length.
bool IsPlainFileName(std::string_view name);

enum class NumberText : uint8_t { kOk, kNotDigits, kTooLarge };

// A size as typed: white space at both ends is dropped, the rest must be
// decimal digits (none reads as 0) and fit a signed 32-bit integer.
NumberText ParseSizeText(std::string_view text, int32_t* value);

// A port: the size rule, and 1 to 65535.
bool ParsePortText(std::string_view text, int32_t* port);

// kOk with *checked filled, or kCreateRefused after one notice.
[[nodiscard]] int32_t CheckRequest(const InstanceRequest& request, CreationEvents& events, CheckedRequest* checked);

// The warnings, each confirmed in turn: a preset whose cache or log groups
// are small for it, and a cache larger than the machine's memory
// (memory_bytes; 0 when unknown, which warns of nothing). kOk, or
// kCreateCancelled at the first one declined.
[[nodiscard]] int32_t ConfirmWarnings(const CheckedRequest& checked, uint64_t memory_bytes, CreationEvents& events);

}  // namespace trelun
