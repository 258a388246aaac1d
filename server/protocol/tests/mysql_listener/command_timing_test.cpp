// With "WriteEffectLog" on, every command leaves one timing line: the
// statement text (secrets masked) for COM_QUERY, the length otherwise.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "platform/tests/support/wait_until.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "server/system/accounts/memory_account_store.h"

namespace trelun::mysql {
namespace {

using testing::Bytes;
using testing::RawClient;

// Catches the trace lines that the server writes while it is installed as the trace ring. Write
// keeps only the lines named "process_command", so other traces cannot shift the indexes the test
// reads. The mutex lets a connection's thread append while the test thread polls Lines().
class CaptureRing final : public TraceRing {
 public:
  bool Accepts(int32_t) const override { return true; }
  void Write(const char* name, uint32_t, int32_t, MessageCode code, const char* text) override {
    if (std::string(name) != "process_command") return;
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back({code, text});
  }
  // Returns a copy made under the lock, so the caller can look through it while writers go on
  // appending.
  std::vector<std::pair<MessageCode, std::string>> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<MessageCode, std::string>> lines_;
};

TEST(CommandTiming, EachCommandIsLoggedWithItsTextMasked) {
  CaptureRing ring;
  // The ring lives on this test's stack. It goes in before the listener starts and comes out only
  // after Stop(), so no connection thread can write to it once it is gone.
  InstallTraceRing(&ring);
  MemoryAccountStore store;
  MemoryAccountStore::AccountSpec root;
  root.name = "root";
  root.password = "pw";
  (void)store.AddAccount(root);
  UnbuiltStatementEngine engine;
  CommandDispatcher dispatcher(&engine, nullptr);
  MySqlSettings settings;
  settings.listen_ipv4 = kLoopbackIpv4;
  settings.bind_retry_budget_s = 0;
  settings.command_timing_log = true;
  auto listener = std::make_unique<MySqlListener>(settings, &store, &dispatcher);
  ASSERT_EQ(listener->Start(true), kOk);
  {
    RawClient client;
    Bytes answer;
    ASSERT_TRUE(client.Connect(listener->port()));
    ASSERT_TRUE(client.Login("root", "pw", &answer));
    const std::string text = "alter user root identified by 'topsecret'";
    Bytes query{kComQuery};
    query.insert(query.end(), text.begin(), text.end());
    uint8_t sequence = 0;
    ASSERT_TRUE(client.Write(query, 0));
    ASSERT_TRUE(client.Read(&answer, &sequence));
    ASSERT_TRUE(client.Write({kComPing}, 0));
    ASSERT_TRUE(client.Read(&answer, &sequence));
  }
  // A reply can be read before its timing line is written, so the test waits for both lines. The
  // ASSERT also guards the indexes 0 and 1 used below.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return ring.Lines().size() >= 2; }));
  listener->Stop();
  InstallTraceRing(nullptr);
  const auto lines = ring.Lines();
  EXPECT_EQ(lines[0].first, 501003001);
  // Command 3 is COM_QUERY and 14, further down, is COM_PING. The ping's payload is the command
  // byte alone, and its logged length of 0 shows that this byte is not counted.
  EXPECT_NE(lines[0].second.find("Command: 3, time: (Recv: "), std::string::npos) << lines[0].second;
  EXPECT_NE(lines[0].second.find("content: alter user root identified by '***'"), std::string::npos)
      << lines[0].second;
  // Searches the whole line, since the secret must not turn up outside the masked text either.
  EXPECT_EQ(lines[0].second.find("topsecret"), std::string::npos);
  EXPECT_EQ(lines[1].first, 501003002);
  EXPECT_NE(lines[1].second.find("Command: 14, "), std::string::npos) << lines[1].second;
  EXPECT_NE(lines[1].second.find("content length: 0"), std::string::npos) << lines[1].second;
}

}  // namespace
}  // namespace trelun::mysql
