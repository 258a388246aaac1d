// Schema statements beside a steady stream of commits to another cached
// table. Each of them hands every cached block to the persistence service
// before it saves the system file; that hand-over waits for what was
// queued when it began, so the statement ends while the other sessions
// go on committing, and no commit of theirs is lost meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {
namespace {

class SchemaStatementsUnderWriters : public ClientStatements {
 protected:
  // One session adding 1 to its own row, one autocommit UPDATE after the
  // other, until told to stop or a statement fails.
  class Committer {
   public:
    Committer(MYSQL* client, int id) : client_(client), id_(id) {}
    void Start() {
      thread_ = std::thread([this] {
        const std::string update = "UPDATE w SET n = n + 1 WHERE id = " + std::to_string(id_);
        while (!stop_.load()) {
          if (const ClientReply reply = Run(client_, update); reply.error != 0) {
            failure_ = update + ": " + std::to_string(reply.error) + " " + reply.message;
            return;
          }
          ++commits_;
        }
      });
    }
    void StopAndJoin() {
      stop_.store(true);
      if (thread_.joinable()) thread_.join();
    }
    long long commits() const { return commits_.load(); }
    const std::string& failure() const { return failure_; }  // after StopAndJoin
    int id() const { return id_; }

   private:
    MYSQL* client_;
    const int id_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> commits_{0};
    std::string failure_;
    std::thread thread_;
  };
};

TEST_F(SchemaStatementsUnderWriters, EachEndsWhileOtherSessionsKeepCommitting) {
  for (const char* statement : {"CREATE TABLE w (id INT PRIMARY KEY, n BIGINT NOT NULL)",
                                "INSERT INTO w VALUES (1, 0), (2, 0)",
                                "CREATE TABLE t (id INT PRIMARY KEY, a INT)", "INSERT INTO t VALUES (1, 10), (2, 20)"}) {
    const ClientReply reply = Run(statement);
    ASSERT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  std::vector<std::unique_ptr<Committer>> committers;
  for (int id = 1; id <= 2; ++id) {
    MYSQL* other = OtherClient();
    ASSERT_NE(other, nullptr);
    committers.push_back(std::make_unique<Committer>(other, id));
  }
  for (auto& committer : committers) committer->Start();
  // Every session commits before the first schema statement starts.
  const bool all_committing = WaitUntil([&] {
    for (const auto& committer : committers) {
      if (committer->commits() < 20) return false;
    }
    return true;
  });
  for (const char* statement : {"CREATE TABLE c (id INT PRIMARY KEY)", "TRUNCATE TABLE t",
                                "INSERT INTO t VALUES (3, 30)", "DROP TABLE c"}) {
    if (!all_committing) break;
    const ClientReply reply = Run(statement);
    EXPECT_EQ(reply.error, 0u) << statement << ": " << reply.message;
  }
  for (auto& committer : committers) committer->StopAndJoin();
  ASSERT_TRUE(all_committing);
  for (const auto& committer : committers) {
    EXPECT_EQ(committer->failure(), "") << "session " << committer->id();
    EXPECT_EQ(Answer(Run("SELECT n FROM w WHERE id = " + std::to_string(committer->id()))),
              std::to_string(committer->commits()))
        << "session " << committer->id();
  }
  EXPECT_EQ(Answer(Run("SELECT id, a FROM t")), "3|30");
  EXPECT_EQ(Answer(Run("SHOW TABLES LIKE 'c'")), "");
}

}  // namespace
}  // namespace trelun::e2e
