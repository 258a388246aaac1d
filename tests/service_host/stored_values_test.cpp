// What a computed value becomes when it is stored, through a stock client
// library against both services of a new instance: a NULL that only an
// expression gives meets NOT NULL as a NULL literal does, a date or time
// stored into a numeric column is the number it spells, a DECIMAL column
// keeps its declared precision, a constant expression meets the column's
// range as a lone literal does, and DECIMAL sums that cancel keep their
// scale. Every case is a statement and the rows it answers (cells joined by
// '|', rows by ','), or the MySQL error number.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/service_host/answer_cases.h"
#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

constexpr unsigned kColumnCannotBeNull = 1048;
constexpr unsigned kOutOfRange = 1264;

class StoredValues : public ConnectedInstance {
 protected:
  void SetUp() override {
    ConnectedInstance::SetUp();
    if (HasFatalFailure()) return;
    Prepare({"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
             "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M", "CREATE DATABASE d", "USE d",
             "SET sql_mode = 'STRICT_ALL_TABLES'"});
  }

  void Prepare(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      if (AddedBefore(statement)) continue;
      ASSERT_EQ(RunStatement(client_, statement), 0u) << statement << ": " << mysql_error(client_);
    }
  }
};

// NULL from an expression, in every statement that writes a row: refused
// for a NOT NULL column (the whole statement, also a later row of a
// multi-row INSERT), the implicit default under INSERT IGNORE, a generated
// value for the auto-increment column; a nullable column takes it.
TEST_F(StoredValues, ComputedNullsMeetNotNullColumns) {
  Prepare({"CREATE TABLE n (id INT PRIMARY KEY, v INT NOT NULL DEFAULT 0, w INT, a INT NOT NULL AUTO_INCREMENT, "
           "KEY (a))",
           "INSERT INTO n (id, v) VALUES (1, 5)"});
  // Each refusal names the column, as MySQL's text does.
  for (const char* refused : {"INSERT INTO n (id, v) VALUES (2, 1 + NULL)",
                              "INSERT INTO n (id, v) VALUES (2, 1), (3, NULL + 1)",
                              "INSERT INTO n (id, v) SELECT 4, v + NULL FROM n", "UPDATE n SET v = v + NULL",
                              "UPDATE n SET v = IF(id = 1, NULL, 3)",
                              "INSERT INTO n (id, v) VALUES (1, 1) ON DUPLICATE KEY UPDATE v = v + NULL"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(RunStatement(client_, refused), kColumnCannotBeNull);
    EXPECT_NE(std::string(mysql_error(client_)).find("Column 'v' cannot be null"), std::string::npos)
        << mysql_error(client_);
  }
  CheckAnswers(client_, {
      {"SELECT id, v, w FROM n ORDER BY id", "1|5|NULL", 0},
      {"INSERT IGNORE INTO n (id, v) VALUES (6, 1 + NULL)", "", 0},
      {"INSERT INTO n (id, v, a) VALUES (7, 2, 1 + NULL)", "", 0},
      {"UPDATE n SET w = v + NULL, v = v + 1 WHERE id = 1", "", 0},
      {"SELECT id, v, w FROM n ORDER BY id", "1|6|NULL,6|0|NULL,7|2|NULL", 0},
      {"SELECT COUNT(DISTINCT a) FROM n WHERE a > 0", "3", 0},
  });
}

// A DATE is YYYYMMDD, a DATETIME YYYYMMDDhhmmss and a TIME hhmmss in a
// numeric column, whether the value is a constant or computed per row; a
// number beyond the column's range is refused in strict mode.
TEST_F(StoredValues, DatesStoredIntoNumericColumnsAreTheirNumbers) {
  Prepare({"CREATE TABLE m (id INT PRIMARY KEY, i INT, b BIGINT, f DOUBLE, c DECIMAL(20,2), s DECIMAL(10,2), "
           "g DATE, h DATETIME, t TIME)",
           "INSERT INTO m (id, g, h, t) VALUES (1, '2021-06-15', '2021-06-15 12:30:00', '10:20:30')"});
  CheckAnswers(client_, {
      {"INSERT INTO m (id, i, b, f, c) VALUES (2, CAST('2021-06-15' AS DATE), "
       "CAST('2021-06-15 12:30:00' AS DATETIME), CAST('2021-06-15' AS DATE), CAST('2021-06-15 12:30:00' AS DATETIME))",
       "", 0},
      {"SELECT i, b, f, c FROM m WHERE id = 2", "20210615|20210615123000|20210615|20210615123000.00", 0},
      {"UPDATE m SET i = g, b = h, f = DATE_ADD(g, INTERVAL 1 DAY), c = h, s = t WHERE id = 1", "", 0},
      {"SELECT i, b, f, c, s FROM m WHERE id = 1", "20210615|20210615123000|20210616|20210615123000.00|102030.00", 0},
      {"UPDATE m SET i = h WHERE id = 1", nullptr, kOutOfRange},
      {"UPDATE m SET s = h WHERE id = 1", nullptr, kOutOfRange},
      {"INSERT INTO m (id, i) VALUES (3, CAST('2021-06-15 12:30:00' AS DATETIME))", nullptr, kOutOfRange},
      {"SELECT COUNT(*) FROM m", "2", 0},
  });
}

// A DECIMAL(p,s) column keeps at most p-s digits before the point once the
// number is rounded to s decimals: beyond that the value is refused in
// strict mode, and stored as the column's end of its sign with warning 1264
// otherwise. A constant expression meets the ranges of integer columns as
// a lone literal does.
TEST_F(StoredValues, NumbersBeyondAColumnsRangeAreRefusedOrBroughtToItsEnd) {
  Prepare({"CREATE TABLE r (id INT PRIMARY KEY, c DECIMAL(10,2), q DECIMAL(4,4), i INT, t TINYINT)"});
  CheckAnswers(client_, {
      {"INSERT INTO r (id, c) VALUES (1, 123456789.5)", nullptr, kOutOfRange},
      {"INSERT INTO r (id, c) VALUES (1, 99999999.995)", nullptr, kOutOfRange},
      {"INSERT INTO r (id, c) VALUES (1, -123456789)", nullptr, kOutOfRange},
      {"INSERT INTO r (id, q) VALUES (1, 0.99995)", nullptr, kOutOfRange},
      {"INSERT INTO r (id, q) VALUES (1, 1)", nullptr, kOutOfRange},
      {"INSERT INTO r (id, c) VALUES (1, 123456789.5 + 0)", nullptr, kOutOfRange},
      {"INSERT INTO r (id, i) VALUES (1, 20210615123000 + 0)", nullptr, kOutOfRange},
      {"INSERT INTO r (id, t) VALUES (1, 300 + 0)", nullptr, kOutOfRange},
      {"INSERT INTO r (id, c, q, i, t) VALUES (1, 99999999.994, 0.99994, 2147483647 + 0, 127 + 0), "
       "(2, -99999999.99, -0.9999, -2147483648, -128)",
       "", 0},
      {"UPDATE r SET c = c * 10 WHERE id = 1", nullptr, kOutOfRange},
      {"SELECT id, c, q, i, t FROM r ORDER BY id", "1|99999999.99|0.9999|2147483647|127,2|-99999999.99|-0.9999|-2147483648|-128", 0},
      {"SET sql_mode = ''", "", 0},
      {"INSERT INTO r (id, c, q) VALUES (3, 123456789.5, 5), (4, -1e12, -0.99999)", "", 0},
      {"SHOW WARNINGS",
       "Warning|1264|Out of range value for column 'c' at row 1,Warning|1264|Out of range value for column 'q' at row 1,"
       "Warning|1264|Out of range value for column 'c' at row 2,Warning|1264|Out of range value for column 'q' at row 2",
       0},
      {"SELECT id, c, q FROM r WHERE id > 2 ORDER BY id", "3|99999999.99|0.9999,4|-99999999.99|-0.9999", 0},
  });
}

// A number with a fraction stored into an integer column is rounded, as a
// constant, per row and as a number text: DECIMALs half away from zero,
// DOUBLEs to the nearest even on a tie; the rounded number meets the range.
TEST_F(StoredValues, IntegerColumnsRoundFractions) {
  Prepare({"CREATE TABLE i (id INT PRIMARY KEY, n INT, b BIGINT, t TINYINT)"});
  CheckAnswers(client_, {
      {"INSERT INTO i VALUES (1, 10.75, 10.75, 10.5), (2, -10.5, -10.5, -2.5), (3, '10.75', '10.75', 1.5e0), "
       "(4, 10.75e0, 10.75e0, 2.5e0), (5, 10.5 + 0, 10.5 + 0, 0.5 + 0)",
       "", 0},
      {"UPDATE i SET b = b + 0.5 WHERE id = 4", "", 0},
      {"SELECT id, n, b, t FROM i ORDER BY id", "1|11|11|11,2|-11|-11|-3,3|11|11|2,4|11|12|2,5|11|11|1", 0},
      {"INSERT INTO i (id, t) VALUES (6, 127.5)", nullptr, kOutOfRange},
      {"INSERT INTO i (id, t) VALUES (6, 127.4)", "", 0},
      {"SELECT t FROM i WHERE id = 6", "127", 0},
  });
}

// A DECIMAL sum or difference that cancels keeps the larger scale of its
// operands, as every other sum does.
TEST_F(StoredValues, CancelledDecimalSumsKeepTheirScale) {
  Prepare({"CREATE TABLE s (id INT PRIMARY KEY, c DECIMAL(10,2), z DECIMAL(8,3))",
           "INSERT INTO s VALUES (1, 1.50, 1.500), (2, 2.25, -2.250)"});
  CheckAnswers(client_, {
      {"SELECT 2.25 - 2.25, 1.5 - 1.50, 3 - 3.0, 7 - 7", "0.00|0.00|0.0|0", 0},
      {"SELECT id, c - 1.50, c - c, c + z, c - z FROM s ORDER BY id",
       "1|0.00|0.00|3.000|0.000,2|0.75|0.00|0.000|4.500", 0},
  });
}

}  // namespace
}  // namespace trelun::e2e
