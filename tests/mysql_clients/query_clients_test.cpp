// The stock command-line client against the real listener, dispatcher and
// query handler (tests/programs/mysql_query_server), tried as a new user
// would: a query from the command line, and interactive sessions (through a
// pseudo-terminal) whose start-up, `use` and `status` statements are all
// answered.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/mysql_clients/client_connection.h"
#include "tests/mysql_clients/stand_in_server.h"

namespace trelun::e2e {
namespace {

// The password follows -p without a space, since the client would otherwise prompt for it and take
// the next word as a database name.
const std::string kRoot = std::string("-uroot -p") + kRootPassword;

// What the server ran, one statement or field list a line.
std::vector<std::string> Statements(const StandInServer& server) {
  // A log that cannot be opened gives an empty list, so the comparison fails rather than the read.
  std::ifstream in(server.folder() + "/statements.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The client run interactively on a pseudo-terminal with `input` typed.
CommandResult Interactive(const StandInServer& server, const std::string& arguments, const std::string& input) {
  const std::string typed = server.folder() + "/typed.txt";
  // The temporary stream closes at the end of this statement, so the text is written before the
  // shell opens the file.
  std::ofstream(typed) << input;
  const std::string client = Cli("mariadb", server.port(), kRoot + " " + arguments);
  // script passes the typed file on to a pseudo-terminal, and the inner redirect makes the client
  // read from there, so it behaves as interactive. With -e the client's exit code comes back. The
  // client's command line sits inside double quotes, so the arguments must hold none.
  return RunCommand("script -qec \"" + client + " < /dev/tty\" /dev/null < " + typed);
}

TEST(QueryClients, ACommandLineQueryPrintsItsHeadingAndValue) {
  StandInServer server({}, "mysql_query_server");
  ASSERT_NE(server.port(), 0);
  const CommandResult one = RunCommand(Cli("mariadb", server.port(), kRoot + " -e 'select 1'"));
  EXPECT_EQ(one.exit_code, 0) << one.output;
  // Writing to a pipe, the client draws no table borders: the heading 1, then the value 1, each on
  // its own line.
  EXPECT_EQ(one.output, "1\n1\n");
  const CommandResult two = RunCommand(Cli("mariadb", server.port(), kRoot + " -e 'select 1+1; select 1'"));
  EXPECT_EQ(two.exit_code, 0) << two.output;
  EXPECT_EQ(two.output, "1+1\n2\n1\n1\n");
  const CommandResult unknown = RunCommand(Cli("mariadb", server.port(), kRoot + " -e 'select 7'"));
  EXPECT_EQ(unknown.exit_code, 1) << unknown.output;
  EXPECT_NE(unknown.output.find("ERROR"), std::string::npos) << unknown.output;
}

TEST(QueryClients, AnInteractiveSessionWithADatabaseIsAnswered) {
  StandInServer server({}, "mysql_query_server");
  ASSERT_NE(server.port(), 0);
  const CommandResult result = Interactive(server, "testdb", "select 1+1;\nquit\n");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Trelun Professional Server"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("| 1+1 |"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Bye"), std::string::npos) << result.output;
  // With a database named, the client first reads table and column names for completion, with one
  // field list per table. The typed query comes last, because quit sends none.
  const std::vector<std::string> expected = {"show databases", "show tables", "FIELD_LIST T1", "FIELD_LIST T2",
                                             "select @@version_comment limit 1", "select 1+1"};
  EXPECT_EQ(Statements(server), expected);
}

TEST(QueryClients, UseAndStatusWithoutADatabaseAreAnswered) {
  StandInServer server({}, "mysql_query_server");
  ASSERT_NE(server.port(), 0);
  const CommandResult result = Interactive(server, "", "use SYS\nstatus\nquit\n");
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_NE(result.output.find("Database changed"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Current database:\tSYS"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Current user:\t\troot@localhost"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Bye"), std::string::npos) << result.output;
  // An interactive client goes on after a failed statement, so exit code 0 alone would not reveal
  // one.
  EXPECT_EQ(result.output.find("ERROR"), std::string::npos) << result.output;
  // Without a database no names are read at start-up. Typing use SYS sends SELECT DATABASE() and
  // then reads the names for completion; status sends the last two queries.
  const std::vector<std::string> expected = {
      "select @@version_comment limit 1",
      "SELECT DATABASE()",
      "show databases",
      "show tables",
      "FIELD_LIST V$SESSION",
      "FIELD_LIST V$PARAMETER",
      "select DATABASE(), USER() limit 1",
      "select @@character_set_client, @@character_set_connection, @@character_set_server, "
      "@@character_set_database limit 1",
  };
  EXPECT_EQ(Statements(server), expected);
}

}  // namespace
}  // namespace trelun::e2e
