// The committed table of what MySQL 5.7 shows for function calls
// (data/function_results.tsv, also run against a MariaDB peer by
// scripts/check_function_results), through the parser, folding and
// CallFunction: the text and the declared type on every row.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/tests/support/time_zone_scope.h"
#include "server/sql/tests/functions/fake_session.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

struct ResultRow {
  std::string sql;
  std::string shown;
  std::string type;
};

std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

std::vector<ResultRow> ReadRows() {
  std::ifstream file(std::string(TRELUN_TEST_DATA_DIR) + "/function_results.tsv");
  std::vector<ResultRow> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    if (fields.size() < 3) {
      ADD_FAILURE() << "short row: " << line;
      continue;
    }
    rows.push_back({fields[0], Unescaped(fields[1]), fields[2]});
  }
  return rows;
}

// The statement's instant of every row: 2024-01-15 10:30:00.123456 UTC, in
// FILETIME ticks (scripts/check_function_results sets the peer's clock to
// the same instant).
constexpr int64_t kStatementInstant = 133497882001234560;

class FunctionResults : public testing::FunctionOracle {
 protected:
  FunctionResults() {
    session_.statement_instant = kStatementInstant;
    // The table was recorded with MySQL 5.7's max_allowed_packet of 4 MiB.
    session_.largest_result_text = 4194304;
    session_view_ = &session_;
  }
  testing::FakeSession session_;
};

TEST_F(FunctionResults, EveryRowShowsWhatMysqlShows) {
  // The table's local times are those of a UTC host.
  trelun::testing::TimeZoneScope utc("UTC0");
  const std::vector<ResultRow> rows = ReadRows();
  ASSERT_GE(rows.size(), 50U);
  for (const ResultRow& row : rows) {
    // An error row names the error's code; its type column is MySQL's
    // error number, which the protocol layer maps.
    const bool error = row.shown.rfind("error ", 0) == 0;
    EXPECT_EQ(Shown(row.sql), error ? row.shown : row.shown + ":" + row.type) << row.sql;
  }
}

}  // namespace
}  // namespace trelun
