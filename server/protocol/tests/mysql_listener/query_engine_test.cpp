// The query handler behind a real listener and dispatcher, with a fake
// statement executor: one reply per statement of a text, results chained
// with MORE_RESULTS_EXISTS, errors after part of a result, the retries and
// the read-only refusals, COM_FIELD_LIST.
#include "server/protocol/mysql/query_statement_engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/protocol/mysql/command_dispatcher.h"
#include "server/protocol/mysql/mysql_listener.h"
#include "server/protocol/mysql/mysql_session.h"
#include "server/system/mysql_login_part.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/statement_trace.h"
#include "core/log/trace.h"
#include "server/sql/front/parse_sql.h"
#include "server/protocol/tests/mysql_listener/raw_client.h"
#include "server/system/accounts/memory_account_store.h"

namespace trelun::mysql {
namespace {

using testing::Bytes;
using testing::ErrorNumber;
using testing::RawClient;

constexpr char kPassword[] = "s3cret";

// Rows of one cell each, `count` of them, holding `text`.
class RepeatedRows final : public ResultRowSource {
 public:
  RepeatedRows(const std::string& text, int count) : count_(count) { cell_ = TextCell(text); }
  int32_t MoveFirst() override {
    given_ = 0;
    return kOk;
  }
  int32_t NextRow(const ValueCell** row) override {
    *row = given_ < count_ ? &cell_ : nullptr;
    ++given_;
    return kOk;
  }
  uint32_t CellCount() const override { return 1; }
  bool Hidden(uint32_t) const override { return false; }

 private:
  static ValueCell TextCell(const std::string& text) {
    return BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
  }
  int count_;
  int given_ = 0;
  ValueCell cell_{};
};

// Answers by the statement's text:
//   select N            one INT column headed N holding N
//   select 'big'        40 rows of 1 MiB, then a failure
//   insert into grow…   statement space too small, always
//   replace into dup…   duplicate entry, always
//   anything else       OK with 3 affected rows
// The columns of the process list, which the parser must read as names
// (TIME is also a keyword).
class ProcessListColumns final : public TableColumnLookup {
 public:
  bool HasColumn(const char* upper_name) const override {
    for (const char* name : {"ID", "USER", "HOST", "DB", "COMMAND", "TIME", "STATE", "INFO"}) {
      if (std::strcmp(name, upper_name) == 0) return true;
    }
    return false;
  }
};

class FakeExecutor final : public StatementExecutor {
 public:
  FakeExecutor() {
    for (ResultColumn& column : described_) {
      column.definition.table = "T1";
      column.expression = false;
    }
    described_[0].definition.name = "ID";
    described_[0].definition.type = kTypeLong;
    described_[1].definition.name = "NAME";
    described_[1].definition.type = kTypeVarString;
  }
  void ConfigureParser(CMySQLSession&, ServerSqlParser& parser) override {
    parser.tableColumns = &columns_;
    parses.fetch_add(1);
  }
  bool DefinitionsStamp(uint64_t* stamp) const override {
    *stamp = definitions.load();
    return tells_definitions.load();
  }
  // Parses made (each configures its parser once) and the catalogue's
  // definitions as the engine asks for them.
  std::atomic<int> parses{0};
  std::atomic<uint64_t> definitions{0};
  std::atomic<bool> tells_definitions{true};

  int32_t Execute(CMySQLSession& session, const StatementToRun& statement, ResultSetStarter& results,
                  StatementOutcome* outcome) override {
    std::string text(statement.text);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      runs_.push_back(text);
    }
    if (text == "delete from slow") {
      // As if the statement had begun 61 s ago and passed stage 2 after 1 s.
      statement.stamps->start_ns -= 61ull * 1000 * 1000 * 1000;
      statement.stamps->stage_ns[0] = statement.stamps->start_ns + 1000ull * 1000 * 1000;
    }
    if (text == "delete from seen") {
      // Read on the connection's own thread: the profile of the statement before.
      std::lock_guard<std::mutex> hold(mutex_);
      const QueryProfileRing& ring = session.profiles();
      seen_start_to_stage2_ = ring.entry(ring.index()).durations[kStartToStage2];
      seen_slow_ = session.part().slow_statement_count;
    }
    if (text == "select 'big'") {
      static const ResultColumn column = Column("big");
      static const std::string megabyte(1 << 20, 'b');
      CRecordSetBson* writer = results.StartResult({&column, 1});
      RepeatedRows rows(megabyte, 40);
      const int32_t code = writer->Write(rows, false);
      return code != kOk ? code : kDuplicateEntry;
    }
    if (text == kProcessListQuery) text = "select 12";  // one process
    if (text.rfind("select ", 0) == 0) {
      number_ = text.substr(7);
      column_ = Column(number_);
      CRecordSetBson* writer = results.StartResult({&column_, 1});
      RepeatedRows rows(number_, 1);
      return writer->Write(rows, true);
    }
    if (text.rfind("insert into grow", 0) == 0) return kBsonSpaceTooSmall;
    if (text.rfind("replace into dup", 0) == 0) return kDuplicateEntry;
    outcome->affected_rows = 3;
    if (text == "insert into counted values (1), (2), (3)") {
      const std::string_view info = "Records: 3  Duplicates: 0  Warnings: 0";
      outcome->last_insert_id = 7;
      outcome->info_length = info.copy(outcome->info, sizeof outcome->info);
    }
    return kOk;
  }

  int32_t DescribeTable(CMySQLSession&, std::string_view table, std::span<const ResultColumn>* columns) override {
    if (table != "T1") return kTableNotFound;
    *columns = {described_, 2};
    return kOk;
  }
  bool ReadOnly(const CMySQLSession&) const override { return read_only.load(); }
  bool InTransaction(const CMySQLSession&) const override { return false; }

  std::vector<std::string> TakeRuns() {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> taken;
    taken.swap(runs_);
    return taken;
  }
  std::atomic<bool> read_only{false};
  std::pair<double, uint64_t> Seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return {seen_start_to_stage2_, seen_slow_};
  }

 private:
  static ResultColumn Column(std::string_view name) {
    ResultColumn column;
    column.definition.name = name;
    column.static_type = ValueType::Varchar;
    return column;
  }
  ProcessListColumns columns_;
  ResultColumn described_[2];  // of table T1, made once
  double seen_start_to_stage2_ = -1;
  uint64_t seen_slow_ = 0;
  std::mutex mutex_;
  std::vector<std::string> runs_;
  std::string number_;
  ResultColumn column_;
};

struct OneTable final : public TableCatalog {
  bool TableExists(uint8_t, const char* name) const override { return std::string_view(name) == "T1"; }
};

class QueryEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryAccountStore::AccountSpec root;
    root.name = "root";
    root.password = kPassword;
    root.privileges = 0xFFFFFFFFu;
    (void)store_.AddAccount(root);
    store_.AddDatabase("Trelun");
    MySqlSettings settings;
    settings.listen_ipv4 = kLoopbackIpv4;
    settings.bind_retry_budget_s = 0;
    listener_ = std::make_unique<MySqlListener>(settings, &store_, &dispatcher_);
    ASSERT_EQ(listener_->Start(true), kOk);
  }
  void TearDown() override { listener_->Stop(); }

  std::unique_ptr<RawClient> Connect(uint32_t extra = kClientMultiStatements) {
    auto client = std::make_unique<RawClient>();
    Bytes answer;
    EXPECT_TRUE(client->Connect(listener_->port()));
    EXPECT_TRUE(client->Login("root", kPassword, &answer, extra));
    EXPECT_EQ(answer.at(0), kOkHead);
    return client;
  }

  // `count` reply packets, numbered from 1 on.
  static std::vector<Bytes> ReadPackets(RawClient& client, int count) {
    std::vector<Bytes> packets;
    for (int i = 0; i < count; ++i) {
      Bytes packet;
      uint8_t sequence = 0;
      if (!client.Read(&packet, &sequence)) break;
      EXPECT_EQ(sequence, i + 1);
      packets.push_back(packet);
    }
    return packets;
  }

  // The packets of a command's whole reply: every result set (up to its
  // closing packet) and the OK or ERR, following MORE_RESULTS_EXISTS.
  static std::vector<Bytes> Reply(RawClient& client, std::string_view text, bool deprecate_eof = false) {
    Bytes command{kComQuery};
    command.insert(command.end(), text.begin(), text.end());
    EXPECT_TRUE(client.Write(command, 0));
    std::vector<Bytes> packets;
    uint8_t expected_sequence = 1;
    const auto next = [&](Bytes* packet) {
      uint8_t sequence = 0;
      if (!client.Read(packet, &sequence, 30000) || packet->empty()) return false;
      EXPECT_EQ(sequence, expected_sequence);
      ++expected_sequence;
      packets.push_back(*packet);
      return true;
    };
    for (;;) {
      Bytes first;
      if (!next(&first)) break;
      if (first[0] == kErrHead) break;
      uint16_t status = 0;
      if (first[0] == kOkHead) {
        status = Load16(first.data() + 3);  // one-byte affected rows and insert id in these tests
      } else {
        Bytes packet;
        for (int i = 0; i < first[0] + (deprecate_eof ? 0 : 1); ++i) {
          if (!next(&packet)) return packets;
        }
        // Rows up to the closing EOF (or OK-form EOF), or an ERR.
        do {
          if (!next(&packet)) return packets;
        } while (!(packet[0] == kErrHead || (packet[0] == kEofHead && packet.size() < 9)));
        if (packet[0] == kErrHead) break;
        status = Load16(packet.data() + 3);
      }
      if ((status & kStatusMoreResultsExist) == 0) break;
    }
    return packets;
  }

  MemoryAccountStore store_;
  FakeExecutor executor_;
  QueryStatementEngine engine_{executor_};
  OneTable catalog_;
  CommandDispatcher dispatcher_{&engine_, &catalog_};
  std::unique_ptr<MySqlListener> listener_;
};

TEST_F(QueryEngineTest, TwoSelectsGiveTwoChainedResults) {
  auto client = Connect();
  const std::vector<Bytes> packets = Reply(*client, "select 1; select 2");
  // count, definition, EOF, row, EOF (more results), then the second result.
  ASSERT_EQ(packets.size(), 10u);
  EXPECT_EQ(packets[0], Bytes({1}));
  EXPECT_EQ(packets[3], Bytes({1, '1'}));
  EXPECT_EQ(packets[4], Bytes({0xFE, 0, 0, 0x0A, 0}));
  EXPECT_EQ(packets[8], Bytes({1, '2'}));
  EXPECT_EQ(packets[9], Bytes({0xFE, 0, 0, 0x02, 0}));
  EXPECT_EQ(executor_.TakeRuns(), (std::vector<std::string>{"select 1", "select 2"}));
}

// The OK packet carries what the statement tells: its affected rows, the
// auto-increment value it generated and its information text; the next
// statement of the text starts without them.
TEST_F(QueryEngineTest, TheOkPacketTellsWhatTheStatementDid) {
  auto client = Connect();
  const std::vector<Bytes> packets = Reply(*client, "insert into counted values (1), (2), (3); delete from t");
  ASSERT_EQ(packets.size(), 2u);
  const std::string info = "Records: 3  Duplicates: 0  Warnings: 0";
  Bytes expected{kOkHead, 3, 7, 0x0A, 0, 0, 0, static_cast<uint8_t>(info.size())};
  expected.insert(expected.end(), info.begin(), info.end());
  EXPECT_EQ(packets[0], expected);
  EXPECT_EQ(packets[1], Bytes({kOkHead, 3, 0, 0x02, 0, 0, 0}));
}

TEST_F(QueryEngineTest, DeprecateEofClosesEachResultWithAnOk) {
  auto client = Connect(kClientMultiStatements | kClientDeprecateEof);
  const std::vector<Bytes> packets = Reply(*client, "select 7; select 8", true);
  ASSERT_EQ(packets.size(), 8u);
  EXPECT_EQ(packets[3], Bytes({0xFE, 0, 0, 0x0A, 0, 0, 0}));
  EXPECT_EQ(packets[7], Bytes({0xFE, 0, 0, 0x02, 0, 0, 0}));
}

TEST_F(QueryEngineTest, RepliesPerText) {
  auto client = Connect();
  struct Case {
    const char* text;
    std::vector<uint8_t> heads;  // first byte of each reply packet
    std::vector<std::string> runs;
  };
  const Case cases[] = {
      {"-- nothing but\n/* comments */", {kOkHead}, {}},
      {"update t set a = 1 ; delete from t", {kOkHead, kOkHead}, {"update t set a = 1 ", "delete from t"}},
      // The second fails to parse: the first stays done.
      {"update t set a = 1; selec x frm", {kOkHead, kErrHead}, {"update t set a = 1"}},
      {"select a from t where b = ?", {kErrHead}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<Bytes> packets = Reply(*client, c.text);
    ASSERT_EQ(packets.size(), c.heads.size()) << c.text;
    for (size_t i = 0; i < packets.size(); ++i) EXPECT_EQ(packets[i][0], c.heads[i]) << c.text << " #" << i;
    EXPECT_EQ(executor_.TakeRuns(), c.runs) << c.text;
  }
}

TEST_F(QueryEngineTest, MultiStatementsOffGivesTheParserTheWholeText) {
  auto client = Connect();
  ASSERT_TRUE(client->Write({kComSetOption, 1, 0}, 0));  // MYSQL_OPTION_MULTI_STATEMENTS_OFF
  Bytes eof;
  uint8_t sequence = 0;
  ASSERT_TRUE(client->Read(&eof, &sequence));
  const std::vector<Bytes> packets = Reply(*client, "update t set a = 1; update t set a = 2");
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0][0], kErrHead);  // the parser refuses the second statement in the text
  EXPECT_TRUE(executor_.TakeRuns().empty());
}

TEST_F(QueryEngineTest, RetriesAndRefusals) {
  auto client = Connect();
  struct Case {
    const char* text;
    bool read_only;
    uint8_t head;
    size_t runs;
  };
  const Case cases[] = {
      {"insert into grow values (1)", false, kErrHead, 1 + QueryStatementEngine::kMaxRegrowths},
      {"replace into dup values (1)", false, kErrHead, QueryStatementEngine::kDuplicateRuns},
      {"insert into t values (1)", true, kErrHead, 0},
      {"set autocommit = 1", true, kOkHead, 1},
      {"insert into t values (1)", false, kOkHead, 1},
  };
  for (const Case& c : cases) {
    executor_.read_only = c.read_only;
    const std::vector<Bytes> packets = Reply(*client, c.text);
    ASSERT_EQ(packets.size(), 1u) << c.text;
    EXPECT_EQ(packets[0][0], c.head) << c.text;
    EXPECT_EQ(executor_.TakeRuns().size(), c.runs) << c.text;
  }
}

TEST_F(QueryEngineTest, AnErrorAfterPartOfAResultEndsItWithErr) {
  auto client = Connect();
  const std::vector<Bytes> packets = Reply(*client, "select 'big'");
  // More than 32 MiB of rows went out before the failure; then the ERR.
  ASSERT_GT(packets.size(), 3u + 32);
  EXPECT_EQ(packets.back()[0], kErrHead);
  for (size_t i = 3; i + 1 < packets.size(); ++i) ASSERT_EQ(packets[i].size(), 9u + (1u << 20)) << i;
  // The session goes on.
  const std::vector<Bytes> next = Reply(*client, "select 5");
  ASSERT_EQ(next.size(), 5u);
  EXPECT_EQ(next[3], Bytes({1, '5'}));
}

TEST_F(QueryEngineTest, StageTimesReachTheProfileAndALongStatementCountsAsSlow) {
  auto client = Connect();
  ASSERT_EQ(Reply(*client, "delete from slow").at(0)[0], kOkHead);
  ASSERT_EQ(Reply(*client, "delete from seen").at(0)[0], kOkHead);
  const auto [start_to_stage2, slow] = executor_.Seen();
  EXPECT_EQ(start_to_stage2, 1.0);
  EXPECT_EQ(slow, 1u);
}

class TraceCapture final : public TraceRing {
 public:
  bool Accepts(int32_t) const override { return true; }
  void Write(const char* name, uint32_t, int32_t, MessageCode code, const char* text) override {
    if (std::string(name) != "message_query") return;
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(std::to_string(code) + " " + text);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(QueryEngineTest, TheTraceMaskLogsArrivalsAndSuccesses) {
  TraceCapture ring;
  InstallTraceRing(&ring);
  auto client = Connect();
  SetStatementTraceMask(128);
  ASSERT_EQ(Reply(*client, "select 1; delete from t").size(), 6u);
  SetStatementTraceMask(24);
  ASSERT_EQ(Reply(*client, "delete from t").size(), 1u);
  SetStatementTraceMask(0);
  InstallTraceRing(nullptr);
  const std::vector<std::string> expected = {
      "307002000 Query command was received, SQL :(0, 23)select 1; delete from t",
      "307002000 Query command was received, SQL :(10, 23)select 1; delete from t",
      "307002014 Execution succeed!,SQL:delete from t, Affected row number:3",
  };
  EXPECT_EQ(ring.Lines(), expected);
}

TEST_F(QueryEngineTest, ProcessInfoRunsTheProcessListQuery) {
  auto client = Connect();
  ASSERT_TRUE(client->Write({kComProcessInfo}, 0));
  const std::vector<Bytes> packets = ReadPackets(*client, 5);
  ASSERT_EQ(packets.size(), 5u);
  EXPECT_EQ(packets[3], Bytes({2, '1', '2'}));
  EXPECT_EQ(packets[4], Bytes({0xFE, 0, 0, 2, 0}));
  EXPECT_EQ(executor_.TakeRuns(), std::vector<std::string>{std::string(kProcessListQuery)});
}

TEST_F(QueryEngineTest, FieldListSendsTheColumnsAndAnEof) {
  for (const bool deprecate : {false, true}) {
    auto client = Connect(deprecate ? kClientDeprecateEof : 0);
    ASSERT_TRUE(client->Write({kComFieldList, 't', '1', 0}, 0));
    const std::vector<Bytes> packets = ReadPackets(*client, 3);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(std::string(packets[0].begin() + 1, packets[0].begin() + 4), "def");
    const Bytes closing = deprecate ? Bytes({0xFE, 0, 0, 2, 0, 0, 0}) : Bytes({0xFE, 0, 0, 2, 0});
    EXPECT_EQ(packets[2], closing);
  }
}

// A prepared statement's executions copy its kept parse while the
// catalogue's definitions stay as they were when it was parsed; a change of
// them, or an executor that cannot tell them, parses again.
TEST_F(QueryEngineTest, PreparedExecutionsParseOnlyWhenTheDefinitionsChanged) {
  auto client = Connect();
  const std::string text = "delete from t where a = ? and b < 4";
  Bytes prepare{kComStmtPrepare};
  prepare.insert(prepare.end(), text.begin(), text.end());
  ASSERT_TRUE(client->Write(prepare, 0));
  // PREPARE_OK, the parameter's definition and its EOF.
  const std::vector<Bytes> prepared = ReadPackets(*client, 3);
  ASSERT_EQ(prepared.size(), 3u);
  ASSERT_EQ(prepared[0][0], kOkHead);
  const uint32_t id = Load32(prepared[0].data() + 1);
  // id, no cursor, one iteration, no NULL, types sent: LONGLONG, then 8.
  Bytes execute{kComStmtExecute};
  for (int k = 0; k < 4; ++k) execute.push_back(static_cast<uint8_t>(id >> (8 * k)));
  for (uint8_t byte : {0, 1, 0, 0, 0, 0, 1, 8, 0, 8, 0, 0, 0, 0, 0, 0, 0}) execute.push_back(byte);
  const auto run = [&] {
    EXPECT_TRUE(client->Write(execute, 0));
    const std::vector<Bytes> reply = ReadPackets(*client, 1);
    return reply.size() == 1 && reply[0][0] == kOkHead;
  };
  struct Step {
    const char* what;
    uint64_t definitions;
    bool tells;
    int parses;  // made by the execution
  };
  const Step steps[] = {
      {"the first execution parses", 0, true, 1},
      {"the next copies its parse", 0, true, 0},
      {"and the one after", 0, true, 0},
      {"changed definitions parse again", 1, true, 1},
      {"which is kept in turn", 1, true, 0},
      {"an executor that cannot tell", 1, false, 1},
      {"parses every time", 1, false, 1},
      {"once it tells again the first parses", 1, true, 1},
      {"and is kept", 1, true, 0},
  };
  executor_.TakeRuns();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    executor_.definitions = step.definitions;
    executor_.tells_definitions = step.tells;
    const int before = executor_.parses.load();
    ASSERT_TRUE(run());
    EXPECT_EQ(executor_.parses.load() - before, step.parses);
    // Parsed or copied, the executor runs the same statement.
    EXPECT_EQ(executor_.TakeRuns(), std::vector<std::string>{text});
  }

  // Every cut of the execute packet, inside its fixed fields or its
  // parameter block, is refused with 1210, runs nothing and leaves the
  // session working.
  for (size_t n = 1; n < execute.size(); ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(client->Write(Bytes(execute.begin(), execute.begin() + static_cast<ptrdiff_t>(n)), 0));
    const std::vector<Bytes> reply = ReadPackets(*client, 1);
    ASSERT_EQ(reply.size(), 1u);
    ASSERT_GE(reply[0].size(), 3u);
    EXPECT_EQ(reply[0][0], 0xFF);
    EXPECT_EQ(reply[0][1] | (reply[0][2] << 8), 1210);
  }
  EXPECT_TRUE(executor_.TakeRuns().empty());
  ASSERT_TRUE(run());
  EXPECT_EQ(executor_.TakeRuns(), std::vector<std::string>{text});
}

// SQL EXECUTE runs the statement PREPARE kept, its marker bound to the
// variable's value, through the same kept parse: the executor always runs
// the prepared text itself (never one with the variable written in), and
// only the EXECUTE is parsed while the definitions stay.
TEST_F(QueryEngineTest, SqlExecutionsRunTheKeptStatementAndParseOnlyTheirOwnText) {
  auto client = Connect();
  const std::string text = "delete from t where a = ? and b < 4";
  std::vector<Bytes> reply = Reply(*client, "PREPARE s FROM '" + text + "'");
  ASSERT_EQ(reply.size(), 1u);
  ASSERT_EQ(reply[0][0], kOkHead);
  EXPECT_TRUE(executor_.TakeRuns().empty());  // PREPARE runs nothing
  struct Step {
    const char* what;
    uint64_t definitions;
    int parses;  // made by the EXECUTE, its own text's included
  };
  const Step steps[] = {
      {"the first execution parses the kept text", 0, 2},
      {"the next copies its parse", 0, 1},
      {"and the one after", 0, 1},
      {"changed definitions parse again", 1, 2},
      {"which is kept in turn", 1, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    executor_.definitions = step.definitions;
    const int before = executor_.parses.load();
    reply = Reply(*client, "EXECUTE s USING @a");
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0][0], kOkHead);
    EXPECT_EQ(executor_.parses.load() - before, step.parses);
    EXPECT_EQ(executor_.TakeRuns(), std::vector<std::string>{text});
  }
  // A count that differs from the markers' runs nothing.
  for (const char* wrong : {"EXECUTE s", "EXECUTE s USING @a, @b"}) {
    reply = Reply(*client, wrong);
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(ErrorNumber(reply[0]), 1210u) << wrong;
  }
  EXPECT_TRUE(executor_.TakeRuns().empty());
}

}  // namespace
}  // namespace trelun::mysql
