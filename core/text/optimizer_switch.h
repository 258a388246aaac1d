#pragma once
// The session's optimizer_switch: a set of named on/off flags, its text
// form ("index_merge=on,...") and the commands SET optimizer_switch takes.
// The planner decides for itself; the flags are kept so that what a client
// sets it reads back, as tools that turn a flag off and on again expect.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun {

// Bit n is the flag of position n in the text form.
inline constexpr size_t kOptimizerSwitchFlags = 19;
inline constexpr uint32_t kDefaultOptimizerSwitch = 0x7FDFF;  // all on but batched_key_access
// The text form of any set of flags fits in this many bytes with its NUL.
inline constexpr size_t kOptimizerSwitchTextBytes = 512;

// "name=on|off" for every flag, in order, separated by ','; returns the
// length written to `out` (NUL-terminated).
size_t FormatOptimizerSwitch(uint32_t flags, char (&out)[kOptimizerSwitchTextBytes]);

// Applies the commands of `text` to `flags`: a ','-separated list of
// "default" (every flag to its default, done first wherever it stands) and
// "name=on", "name=off", "name=default" (any letter case). False, with
// `flags` untouched, for an unknown name or value, an empty command, or a
// flag named twice.
bool ApplyOptimizerSwitch(std::string_view text, uint32_t& flags);

}  // namespace trelun
