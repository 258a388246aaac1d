#pragma once
// Admission of logins: the server-wide connection limit and an account's own
// limits (connections per hour, concurrent connections).
//
// An account's connections of the last hour are counted in twelve buckets of
// 300 seconds; a bucket keeps the second of the first login of its window
// and the logins counted since. A login counts every bucket that started
// within an hour of now and empties the older ones, so the count follows a
// sliding hour in 300-second steps without keeping one entry per login.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair.h"

namespace trelun {

inline constexpr int kHourBucketCount = 12;
inline constexpr uint32_t kHourBucketSeconds = 300;
inline constexpr uint32_t kConnectionHourSeconds = 3600;
// Login seconds are counted from 2017-03-20 00:00:00 UTC, as a file time.
inline constexpr uint64_t kConnectionEpochFileTime = 131344416000000000ull;

struct ConnectionHourBucket {
  uint32_t start;  // second of the window's first login; 0 = empty
  uint32_t count;  // logins counted in the window
};

// The part of an account that login admission uses. The server's account
// record embeds it; the other account fields live there.
struct AccountConnectionState {
  uint8_t enabled = 0;                      // 0: disabled account (and every role)
  uint32_t max_connections_per_hour = 0;    // 0 = no limit
  uint16_t max_user_connections = 0;        // concurrent; 0 = no limit
  uint32_t current_connections = 0;         // live sessions of the account
  ConnectionHourBucket hour_buckets[kHourBucketCount] = {};
  LockPair lock;                            // guards the counters above
};

// The login second of a file time (100-ns ticks since 1601), kept in 32 bits.
// Times before the epoch give 0.
uint32_t ConnectionSecondOf(uint64_t file_time);

// kOk, or kTooManyConnections when the limit is above 0 and more sessions
// than it are live. The caller passes the connection limit (system parameter
// 1) and the number of sessions in its session table; it answers kOk itself
// while it has no system file to read the limit from.
[[nodiscard]] int32_t CheckServerConnectionLimit(int32_t connection_limit, int32_t live_sessions);

// Admits a login of the account at `now_file_time` and counts it: true when
// admitted, false when the account is disabled or a limit is reached (the
// login then answers kTooManyConnections). A refused login is not counted.
bool CheckConnectionLimit(AccountConnectionState& account, uint64_t now_file_time);
// The same at the current time.
bool CheckConnectionLimit(AccountConnectionState& account);

// At the end of an admitted session: one live connection less.
void ReleaseUserConnection(AccountConnectionState& account);

}  // namespace trelun
