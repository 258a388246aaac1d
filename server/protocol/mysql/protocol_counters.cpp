#include "server/protocol/mysql/protocol_counters.h"

namespace trelun::mysql {

ProtocolCounters& ServerProtocolCounters() {
  static ProtocolCounters counters;
  return counters;
}

}  // namespace trelun::mysql
