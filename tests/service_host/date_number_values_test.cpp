// A number stored into a DATE, DATETIME, TIMESTAMP or TIME column is read
// by its digits, as MySQL reads it (20200101 is 2020-01-01, 123456 is
// 12:34:56), by INSERT, by UPDATE with a computed value and as a default;
// digits that are no date or time are refused with 1292. They were read as
// a count of days: 1 was 1899-12-31, 20200101 NULL, a DATETIME 9999-12-31
// 23:59:59, and a TIME refused every number. Every answer here is MariaDB
// 10.11's.
#include <gtest/gtest.h>

#include <string>

#include "tests/service_host/client_statements.h"
#include "tests/service_host/joined_rows.h"

namespace trelun::e2e {
namespace {

class DateNumberValues : public ClientStatements {
 protected:
  std::string Rows(const std::string& query) {
    const ClientReply reply = Run(query);
    EXPECT_EQ(reply.error, 0u) << query << ": " << reply.message;
    return JoinedRows(reply);
  }
};

TEST_F(DateNumberValues, NumbersAreReadByTheirDigits) {
  Ok("CREATE TABLE n (id INT PRIMARY KEY, d DATE, dt DATETIME, ts TIMESTAMP NULL, t TIME)");
  Ok("INSERT INTO n VALUES (1, 20200101, 20200101101112, 20211231235959, 123456)");
  Ok("INSERT INTO n VALUES (2, 991231, 991231235959, 20200229, 12)");
  Ok("INSERT INTO n VALUES (3, 20200102.0, 20200102030405.0, 2.0200102e7, 0)");
  Ok("UPDATE n SET d = 20210304 + 1, t = 100 * 100 WHERE id = 3");
  const std::string rows =
      "1,2020-01-01,2020-01-01 10:11:12,2021-12-31 23:59:59,12:34:56;"
      "2,1999-12-31,1999-12-31 23:59:59,2020-02-29 00:00:00,00:00:12;"
      "3,2021-03-05,2020-01-02 03:04:05,2020-01-02 00:00:00,01:00:00";
  EXPECT_EQ(Rows("SELECT * FROM n ORDER BY id"), rows);
  // Compared with a date, the stored values are the days their digits say.
  EXPECT_EQ(Rows("SELECT id FROM n WHERE d = DATE '2020-01-01' AND t = TIME '12:34:56'"), "1");

  const struct {
    const char* statement;
    const char* message;
  } refusals[] = {
      {"INSERT INTO n (id, d) VALUES (4, 1)", "Incorrect date value: '1' for column 'd' at row 1"},
      {"INSERT INTO n (id, d) VALUES (4, 20201301)", "Incorrect date value: '20201301' for column 'd' at row 1"},
      {"INSERT INTO n (id, t) VALUES (4, 235960)", "Incorrect time value: '235960' for column 't' at row 1"},
      {"UPDATE n SET d = 20200100 + 32 WHERE id = 1", "Incorrect date value: '20200132' for column 'd' at row 1"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.statement);
    const ClientReply reply = Run(refusal.statement);
    EXPECT_EQ(reply.error, 1292u) << reply.message;
    EXPECT_NE(reply.message.find(refusal.message), std::string::npos) << reply.message;
  }
  EXPECT_EQ(Rows("SELECT * FROM n ORDER BY id"), rows);
}

}  // namespace
}  // namespace trelun::e2e
