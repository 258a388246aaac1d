/*
 * Decides whether a login may proceed and keeps the counts behind that decision.
 * CheckConnectionLimit tests and counts under one hold of the account lock, so two logins cannot
 * both take the last free place. Each admitted login needs one ReleaseUserConnection later, which
 * lowers the live count but leaves the hourly one.
 */
#include "core/net/connection_limits.h"

#include "platform/clock.h"

namespace trelun {

namespace {

// Distance in either direction, so a clock set back does not wrap the unsigned difference.
uint32_t SecondsApart(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Logins of the last hour; buckets that fell out of it are emptied.
uint64_t CountLastHour(AccountConnectionState& account, uint32_t now) {
  uint64_t sum = 0;
  for (ConnectionHourBucket& bucket : account.hour_buckets) {
    if (bucket.start == 0) continue;
    if (SecondsApart(bucket.start, now) < kConnectionHourSeconds) {
      sum += bucket.count;
    } else {
      bucket = {};
    }
  }
  return sum;
}

void CountLogin(AccountConnectionState& account, uint32_t now) {
  // A slot comes round again every 3600 seconds. Seconds 400 and 4100 both map to slot 1, but they
  // lie 3700 apart, so the later login restarts the bucket.
  ConnectionHourBucket& bucket = account.hour_buckets[(now / kHourBucketSeconds) % kHourBucketCount];
  if (SecondsApart(bucket.start, now) > kHourBucketSeconds) {
    bucket = {now, 1};
    return;
  }
  ++bucket.count;
  if (bucket.start > now) bucket.start = now;
}

bool Admits(AccountConnectionState& account, uint32_t now) {
  // The present login is not counted yet, hence >=: with a limit of 5 and 5 counted, the sixth is
  // refused.
  if (account.max_connections_per_hour != 0 &&
      CountLastHour(account, now) >= account.max_connections_per_hour) {
    return false;
  }
  return account.max_user_connections == 0 || account.current_connections < account.max_user_connections;
}

}  // namespace

uint32_t ConnectionSecondOf(uint64_t file_time) {
  if (file_time < kConnectionEpochFileTime) return 0;
  return static_cast<uint32_t>((file_time - kConnectionEpochFileTime) / platform::kFileTimeTicksPerSecond);
}

int32_t CheckServerConnectionLimit(int32_t connection_limit, int32_t live_sessions) {
  // A count equal to the limit still passes: with 100 allowed, 101 live sessions are refused.
  return connection_limit > 0 && live_sessions > connection_limit ? kTooManyConnections : kOk;
}

bool CheckConnectionLimit(AccountConnectionState& account, uint64_t now_file_time) {
  const uint32_t now = ConnectionSecondOf(now_file_time);
  // The flag is read under the lock: ALTER USER ... ACCOUNT LOCK changes it
  // while logins run.
  EnterLockPair(account.lock);
  const bool admitted = account.enabled != 0 && Admits(account, now);
  if (admitted) {
    CountLogin(account, now);
    ++account.current_connections;
  }
  LeaveLockPair(account.lock);
  return admitted;
}

bool CheckConnectionLimit(AccountConnectionState& account) {
  return CheckConnectionLimit(account, platform::FileTimeNow());
}

void ReleaseUserConnection(AccountConnectionState& account) {
  EnterLockPair(account.lock);
  // The test keeps the unsigned count from wrapping below 0, which would block an account with a
  // concurrent limit.
  if (account.current_connections > 0) --account.current_connections;
  LeaveLockPair(account.lock);
}

}  // namespace trelun
