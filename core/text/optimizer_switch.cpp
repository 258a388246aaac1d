/*
 * Translates between a 32-bit flag set and its comma-separated text. Both directions rest on one
 * name table, whose index is the bit number. Formatting walks the table; applying splits the text
 * at commas, parses each part into a command and gathers the effects in masks, which reach the
 * caller's flags only after the last part has parsed.
 */
#include "core/text/optimizer_switch.h"

#include <cstring>
#include <iterator>

#include "core/text/text_compare.h"

namespace trelun {
namespace {

// The order is part of the format: moving a name changes which bit it stands for and its place in
// the text. For example, batched_key_access is at index 9, the one clear bit in 0x7FDFF.
constexpr const char* kFlagNames[] = {
    "index_merge",
    "index_merge_union",
    "index_merge_sort_union",
    "index_merge_intersection",
    "engine_condition_pushdown",
    "index_condition_pushdown",
    "mrr",
    "mrr_cost_based",
    "block_nested_loop",
    "batched_key_access",
    "materialization",
    "semijoin",
    "loosescan",
    "firstmatch",
    "duplicateweedout",
    "subquery_materialization_cost_based",
    "use_index_extensions",
    "condition_fanout_filter",
    "derived_merge",
};
static_assert(std::size(kFlagNames) == kOptimizerSwitchFlags);
static_assert(kDefaultOptimizerSwitch < (uint32_t{1} << kOptimizerSwitchFlags));

constexpr int kUnknownFlag = -1;

int FlagOf(std::string_view name) {
  for (size_t i = 0; i < std::size(kFlagNames); ++i) {
    if (EqualsNoCase(name, kFlagNames[i])) return static_cast<int>(i);
  }
  return kUnknownFlag;
}

// One command's effect: the flag it names (or none for "default") and the
// value it gives it.
struct Command {
  bool reset_all = false;
  int flag = kUnknownFlag;
  bool on = false;
};

// Parses one part between commas, without trimming spaces. An empty part has no '=' and is
// refused, so an empty text or a trailing comma fails the whole list.
bool ReadCommand(std::string_view text, Command& command) {
  if (EqualsNoCase(text, "default")) {
    command.reset_all = true;
    return true;
  }
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  command.flag = FlagOf(text.substr(0, equals));
  if (command.flag == kUnknownFlag) return false;
  const std::string_view value = text.substr(equals + 1);
  const uint32_t bit = uint32_t{1} << command.flag;
  if (EqualsNoCase(value, "on")) {
    command.on = true;
  } else if (EqualsNoCase(value, "off")) {
    command.on = false;
  } else if (EqualsNoCase(value, "default")) {
    command.on = (kDefaultOptimizerSwitch & bit) != 0;
  } else {
    return false;
  }
  return true;
}

}  // namespace

size_t FormatOptimizerSwitch(uint32_t flags, char (&out)[kOptimizerSwitchTextBytes]) {
  size_t n = 0;
  for (size_t i = 0; i < std::size(kFlagNames); ++i) {
    const char* value = (flags & (uint32_t{1} << i)) != 0 ? "=on" : "=off";
    const size_t name_length = std::strlen(kFlagNames[i]);
    const size_t value_length = std::strlen(value);
    // Counts the separator and, through >=, keeps a byte for the NUL; a flag that would not fit is
    // left out whole.
    if (n + (i != 0 ? 1 : 0) + name_length + value_length >= sizeof out) break;
    if (i != 0) out[n++] = ',';
    std::memcpy(out + n, kFlagNames[i], name_length);
    n += name_length;
    std::memcpy(out + n, value, value_length);
    n += value_length;
  }
  out[n] = '\0';
  return n;
}

bool ApplyOptimizerSwitch(std::string_view text, uint32_t& flags) {
  uint32_t named = 0;
  uint32_t set_on = 0;
  bool reset_all = false;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view part = text.substr(start, comma == std::string_view::npos ? text.size() - start
                                                                                     : comma - start);
    Command command;
    if (!ReadCommand(part, command)) return false;
    if (command.reset_all) {
      reset_all = true;
    } else {
      const uint32_t bit = uint32_t{1} << command.flag;
      // Tracked apart from set_on, so a repeat is caught even when the first command turned the
      // flag off.
      if ((named & bit) != 0) return false;
      named |= bit;
      if (command.on) set_on |= bit;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Named flags override the reset wherever "default" stands: "mrr=off,default" starts from
  // 0x7FDFF, clears bit 6 and gives 0x7FDBF.
  const uint32_t base = reset_all ? kDefaultOptimizerSwitch : flags;
  flags = (base & ~named) | set_on;
  return true;
}

}  // namespace trelun
