// HELP, the first thing many users type in the stock client: this server
// keeps no help tables, so every topic answers one row in the columns of a
// help topic (name, description, example) that says help is not available,
// never a syntax error. Through the stock client in batch mode, which
// sends "help 'contents'" for its own "help contents", and through
// libmariadb.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

class HelpStatements : public ConnectedInstance {};

constexpr const char* kNoHelp = "Help is not available on this server.";

TEST_F(HelpStatements, StockClientPrintsThatHelpIsNotAvailable) {
  for (const char* typed : {"help contents", "help select", "HELP 'contents';"}) {
    SCOPED_TRACE(typed);
    const CommandResult run = Client(password_, std::string("--batch -e \"") + typed + "\"");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find(kNoHelp), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
  }
}

TEST_F(HelpStatements, DriversGetOneRowOfTheTopicColumns) {
  const std::string row = std::string("|") + kNoHelp + "|";
  CheckAnswers(client_, {
      {"HELP 'contents'", ("contents" + row).c_str(), 0},
      {"help \"Data Types\"", ("Data Types" + row).c_str(), 0},
      {"HELP select", ("select" + row).c_str(), 0},
      {"HELP 'x'' OR 1'", ("x' OR 1" + row).c_str(), 0},
      {"HELP", nullptr, 1064},
      {"HELP a b", nullptr, 1064},
  });
  ASSERT_EQ(mysql_query(client_, "HELP 'contents'"), 0) << mysql_error(client_);
  MYSQL_RES* result = mysql_store_result(client_);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(mysql_num_fields(result), 3u);
  const char* names[] = {"name", "description", "example"};
  for (unsigned c = 0; c < 3; ++c) EXPECT_STREQ(mysql_fetch_field_direct(result, c)->name, names[c]);
  mysql_free_result(result);
}

}  // namespace
}  // namespace trelun::e2e
