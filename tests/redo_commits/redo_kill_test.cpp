// Acknowledged commits survive a SIGKILL of TrelunStorage: a committing
// process acknowledges each commit record only after WaitRedoDurable
// returned 0; TrelunStorage is killed after a random number of
// acknowledgements; after the next start (which repairs the open group)
// the group files hold every acknowledged commit record.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/redo_record.h"
#include "formats/tests/support/test_objects.h"
#include "platform/clock.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/tests/support/wait_until.h"
#include "tests/redo_commits/redo_instance.h"

namespace trelun::storage_service::testing {
namespace {

using platform::ServiceResult;

constexpr int64_t kFirstStamp = 1000;
constexpr int64_t kMostCommits = 3000;
const std::string kCommitter = std::string(TRELUN_E2E_PROGRAM_DIR) + "/redo_committer";

class RedoKill : public RedoInstance {
 protected:
  // The stamps of every commit record in the group files.
  std::set<int64_t> CommitStampsOnDisk() {
    std::set<int64_t> stamps;
    for (const formats::RedoRecordHead& head : RecordsOnDisk()) {
      if (head.kind == 11) stamps.insert(head.stamp);
    }
    return stamps;
  }
};

TEST_F(RedoKill, EveryAcknowledgedCommitIsInTheRedoLogAfterAKillAndARestart) {
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  const int kill_after = std::uniform_int_distribution<int>(20, 1500)(random);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", kill after " + std::to_string(kill_after) + " acknowledgements");

  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  platform::ServiceStatus storage;
  ASSERT_EQ(platform::QueryService("TrelunStorage", &storage), ServiceResult::kOk);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t committer = formats::testing::StartProgram(
      kCommitter, {std::to_string(kFirstStamp), std::to_string(kMostCommits)}, pipe_ends[1]);
  close(pipe_ends[1]);
  ASSERT_GT(committer, 0);
  FILE* output = fdopen(pipe_ends[0], "r");
  ASSERT_NE(output, nullptr);

  // Every line the committer printed before it ended: its acknowledgements,
  // and the failed wait that ended it once TrelunStorage was gone.
  std::vector<int64_t> acknowledged;
  std::string ending;
  char line[128];
  while (fgets(line, sizeof line, output) != nullptr) {
    long long stamp = 0;
    if (sscanf(line, "ack %lld", &stamp) == 1) {
      acknowledged.push_back(stamp);
      if (static_cast<int>(acknowledged.size()) == kill_after) {
        ASSERT_EQ(kill(storage.process.pid, SIGKILL), 0);
      }
    } else {
      ending = line;
    }
  }
  fclose(output);
  const int exit_code = platform::testing::WaitChild(committer);
  ASSERT_GE(static_cast<int>(acknowledged.size()), kill_after) << "committer exit " << exit_code << ": " << ending;
  EXPECT_EQ(exit_code, 1) << "the commit after the kill fails: " << ending;
  EXPECT_EQ(ending.rfind("fail ", 0), 0u) << ending;
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return !platform::IsProcessAlive(storage.process); }));

  // The next start repairs the group the kill left open; an orderly stop
  // then leaves every group file as it is.
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  ASSERT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  const std::set<int64_t> on_disk = CommitStampsOnDisk();
  size_t missing = 0;
  for (int64_t stamp : acknowledged) missing += on_disk.count(stamp) == 0;
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged commits; " << on_disk.size()
                         << " commit records on disk";
  // Acknowledgements come in stamp order with none skipped.
  EXPECT_EQ(acknowledged.front(), kFirstStamp);
  EXPECT_EQ(acknowledged.back(), kFirstStamp + static_cast<int64_t>(acknowledged.size()) - 1);
}

}  // namespace
}  // namespace trelun::storage_service::testing
