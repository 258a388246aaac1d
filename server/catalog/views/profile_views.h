#pragma once
// The profile views: the session's last statements (V$PROFILES, SHOW
// PROFILES) and the stages of one of them (V$PROFILE, SHOW PROFILE;
// V$PROFILING, the profiling table), read from the session's profile ring.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

[[nodiscard]] int32_t FillProfilesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillProfileView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillProfilingView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
