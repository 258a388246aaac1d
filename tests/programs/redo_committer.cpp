// Plays the server's committing sessions against the running TrelunStorage
// of the instance in TRELUN_HOME: attaches the system manager, then writes
// 24-byte commit records with stamps first, first + 1, ... and waits for
// each with WaitRedoDurable; only a commit whose wait returned 0 is
// acknowledged, by the line "ack <stamp>" on standard output, flushed.
//   redo_committer <first stamp> <count>
// Ends after `count` commits (exit 0) or at the first failed wait, after
// printing "fail <stamp> <code>" (exit 1). Exit 2: bad arguments; 3: the
// attach failed.
#include <cstdio>
#include <cstdlib>

#include "core/common/result_codes.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/fake_seams.h"

namespace {

constexpr uint32_t kCommitBoundMs = 30000;
constexpr uint8_t kCommitKind = 11;

int Run(int argc, char** argv) {
  if (argc != 3) return 2;
  const int64_t first = atoll(argv[1]);
  const int64_t count = atoll(argv[2]);
  if (first <= 0 || count <= 0) return 2;
  trelun::testing::FakeSeams fakes;
  trelun::SystemManageSettings settings;
  settings.open_tries = 100;
  settings.retry_interval_ms = 100;
  trelun::CSystemManage manage(settings, fakes.seams());
  if (const int32_t rc = manage.InitData(); rc != trelun::kOk) {
    printf("attach %d\n", rc);
    fflush(stdout);
    return 3;
  }
  for (int64_t stamp = first; stamp < first + count; ++stamp) {
    uint64_t end = 0;
    int32_t rc = manage.WriteRedoControl(kCommitKind, 0, 0, stamp, 0, &end);
    if (rc == trelun::kOk) rc = manage.WaitRedoDurable(end, kCommitBoundMs);
    if (rc != trelun::kOk) {
      printf("fail %lld %d\n", static_cast<long long>(stamp), rc);
      fflush(stdout);
      return 1;
    }
    printf("ack %lld\n", static_cast<long long>(stamp));
    fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
