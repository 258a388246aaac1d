#pragma once
// Tables of statements and what each answers through libmariadb: its rows
// as one text (cells joined by '|', rows by ',', NULL as "NULL") or its
// MySQL error number.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

namespace trelun::e2e {

struct AnswerCase {
  const char* statement;
  const char* rows;  // the answer, or null for an error
  unsigned error;
};

// Runs a statement and drops its rows: 0 or the error number.
inline unsigned RunStatement(MYSQL* client, const std::string& statement) {
  if (mysql_query(client, statement.c_str()) != 0) return mysql_errno(client);
  if (MYSQL_RES* rows = mysql_store_result(client); rows != nullptr) mysql_free_result(rows);
  return 0;
}

// The rows as one text; `error` gets the error number (0 none).
inline std::string AnswerText(MYSQL* client, const std::string& statement, unsigned& error) {
  std::string text;
  error = 0;
  if (mysql_query(client, statement.c_str()) != 0) {
    error = mysql_errno(client);
    return text;
  }
  MYSQL_RES* result = mysql_store_result(client);
  if (result == nullptr) return text;
  const unsigned columns = mysql_num_fields(result);
  for (uint64_t r = 0; MYSQL_ROW row = mysql_fetch_row(result); ++r) {
    if (r != 0) text += ",";
    for (unsigned c = 0; c < columns; ++c) text += (c == 0 ? "" : "|") + std::string(row[c] ? row[c] : "NULL");
  }
  mysql_free_result(result);
  return text;
}

inline void CheckAnswers(MYSQL* client, const std::vector<AnswerCase>& cases) {
  for (const AnswerCase& one : cases) {
    SCOPED_TRACE(one.statement);
    unsigned error = 0;
    const std::string rows = AnswerText(client, one.statement, error);
    EXPECT_EQ(error, one.error) << mysql_error(client);
    if (one.rows != nullptr) {
      EXPECT_EQ(rows, one.rows);
    }
  }
}

}  // namespace trelun::e2e
