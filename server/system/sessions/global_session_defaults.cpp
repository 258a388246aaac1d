#include "server/system/sessions/global_session_defaults.h"

namespace trelun {

GlobalSessionDefaults& SessionDefaults() {
  static GlobalSessionDefaults defaults;
  return defaults;
}

}  // namespace trelun
