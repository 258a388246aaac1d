#include "tools/config/instance_request.h"

namespace trelun {
namespace {

constexpr const char* kRowNames[kSizeRowCount] = {
    "system-size", "memory-data-size", "memory-index-size", "memory-hash-size",
    "table-size",  "index-size",       "cache-size",        "log-groups",
};

constexpr const char* kCommonDefaults[kSizeRowCount] = {"16", "0", "0", "0", "512", "256", "1024", "4"};

struct Preset {
  const char* cache_mb;
  const char* system_file_mb;
  PresetKeys keys;
};

constexpr Preset kPresets[kPresetCount] = {
    {"256", "8", {"0", "3", "64"}},
    {"2048", "16", {"1", "16", "768"}},
    {"8192", "64", {"1", "48", "2048"}},
};

const Preset& PresetAt(int32_t preset) { return kPresets[preset >= 0 && preset < kPresetCount ? preset : 0]; }

}  // namespace

const char* SizeRowName(int32_t row) { return row >= 0 && row < kSizeRowCount ? kRowNames[row] : "?"; }

const char* DefaultSizeText(int32_t preset, int32_t row) {
  if (row == kCacheRow) return PresetAt(preset).cache_mb;
  if (row == kSystemFileRow) return PresetAt(preset).system_file_mb;
  return row >= 0 && row < kSizeRowCount ? kCommonDefaults[row] : "0";
}

const PresetKeys& PresetKeysOf(int32_t preset) { return PresetAt(preset).keys; }

}  // namespace trelun
