// Prepared statements as libmariadb's mysql_stmt_* functions use them,
// against both services of a new instance: parameters of every type a
// client binds reach the statement as values, binary rows come back as the
// values they are, re-executions take new values, long data arrives whole
// and goes with a reset, and statements, ids and parameter blocks the
// server cannot run are refused with MySQL's numbers.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/service_host/connected_instance.h"

namespace trelun::e2e {
namespace {

// One bound value of a parameter or result column, with its buffer.
struct Slot {
  MYSQL_BIND bind{};
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
  char buffer[256] = {};

  void Prepare(enum_field_types type, bool is_unsigned = false) {
    std::memset(&bind, 0, sizeof bind);
    bind.buffer_type = type;
    bind.buffer_length = sizeof buffer;
    bind.is_unsigned = is_unsigned ? 1 : 0;
    is_null = 0;
    length = 0;
    Repoint();
  }
  // After a copy: the bind refers to this slot's own fields.
  void Repoint() {
    bind.buffer = buffer;
    bind.length = &length;
    bind.is_null = &is_null;
    bind.error = &error;
  }
  template <typename T>
  void Set(enum_field_types type, T value, bool is_unsigned = false) {
    Prepare(type, is_unsigned);
    std::memcpy(buffer, &value, sizeof value);
    length = sizeof value;
  }
  void SetText(enum_field_types type, const std::string& text) {
    Prepare(type);
    std::memcpy(buffer, text.data(), text.size());
    length = static_cast<unsigned long>(text.size());
  }
  void SetTime(enum_field_types type, const MYSQL_TIME& time) {
    Prepare(type);
    std::memcpy(buffer, &time, sizeof time);
    length = sizeof time;
  }
  void SetNull(enum_field_types type) {
    Prepare(type);
    is_null = 1;
  }
  std::string Text() const { return is_null ? "NULL" : std::string(buffer, length); }
};

MYSQL_TIME Time(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                unsigned long microsecond, enum_mysql_timestamp_type kind, bool negative = false) {
  MYSQL_TIME t{};
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.second_part = microsecond;
  t.time_type = kind;
  t.neg = negative ? 1 : 0;
  return t;
}

class PreparedStatements : public ConnectedInstance {
 protected:
  // These tests make their tables in the instance's own database; the
  // harness drops them after each test.
  bool SharesInstance() const override { return true; }
  void TearDown() override {
    for (MYSQL_STMT* statement : statements_) mysql_stmt_close(statement);
    ConnectedInstance::TearDown();
  }

  // A statement prepared from the text; null (with `error` set) when refused.
  MYSQL_STMT* Prepare(const std::string& text, unsigned* error = nullptr) {
    MYSQL_STMT* statement = mysql_stmt_init(client_);
    EXPECT_NE(statement, nullptr);
    if (statement == nullptr) return nullptr;
    if (mysql_stmt_prepare(statement, text.c_str(), static_cast<unsigned long>(text.size())) != 0) {
      if (error != nullptr) *error = mysql_stmt_errno(statement);
      last_prepare_error_ = mysql_stmt_error(statement);
      if (error == nullptr) ADD_FAILURE() << text << ": " << mysql_stmt_error(statement);
      mysql_stmt_close(statement);
      return nullptr;
    }
    if (error != nullptr) *error = 0;
    statements_.push_back(statement);
    return statement;
  }

  // Executes with the parameters and reads every row, each column as
  // text: the rows, or the MySQL error number in `error`.
  std::vector<std::vector<std::string>> Execute(MYSQL_STMT* statement, std::vector<Slot>& parameters,
                                                unsigned* error) {
    std::vector<std::vector<std::string>> rows;
    *error = 0;
    std::vector<MYSQL_BIND> binds;
    for (Slot& slot : parameters) {
      slot.Repoint();
      binds.push_back(slot.bind);
    }
    if (!binds.empty() && mysql_stmt_bind_param(statement, binds.data()) != 0) {
      *error = mysql_stmt_errno(statement);
      return rows;
    }
    if (mysql_stmt_execute(statement) != 0) {
      *error = mysql_stmt_errno(statement);
      return rows;
    }
    const unsigned columns = mysql_stmt_field_count(statement);
    if (columns == 0) return rows;
    std::vector<Slot> results(columns);
    std::vector<MYSQL_BIND> result_binds;
    for (Slot& slot : results) {
      slot.Prepare(MYSQL_TYPE_STRING);
      result_binds.push_back(slot.bind);
    }
    EXPECT_EQ(mysql_stmt_bind_result(statement, result_binds.data()), 0) << mysql_stmt_error(statement);
    EXPECT_EQ(mysql_stmt_store_result(statement), 0) << mysql_stmt_error(statement);
    while (mysql_stmt_fetch(statement) == 0) {
      std::vector<std::string> row;
      for (const Slot& slot : results) row.push_back(slot.Text());
      rows.push_back(row);
    }
    mysql_stmt_free_result(statement);
    return rows;
  }

  // The rows of a text-protocol query, as Execute gives them.
  // A data file an earlier test of the suite added to the shared instance
  // is there already: adding it again counts as done.
  std::vector<std::vector<std::string>> Query(const std::string& text, unsigned* error) {
    std::vector<std::vector<std::string>> rows;
    *error = 0;
    if (AddedBefore(text)) return rows;
    if (mysql_query(client_, text.c_str()) != 0) {
      *error = mysql_errno(client_);
      return rows;
    }
    MYSQL_RES* result = mysql_store_result(client_);
    if (result == nullptr) return rows;
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      const unsigned long* lengths = mysql_fetch_lengths(result);
      std::vector<std::string> cells;
      for (unsigned c = 0; c < columns; ++c) cells.push_back(row[c] ? std::string(row[c], lengths[c]) : "NULL");
      rows.push_back(cells);
    }
    mysql_free_result(result);
    return rows;
  }

  std::vector<MYSQL_STMT*> statements_;
  std::string last_prepare_error_;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(PreparedStatements, ParametersComputeAndReExecutionTakesNewValues) {
  MYSQL_STMT* statement = Prepare("SELECT ?+1, ?");
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(mysql_stmt_param_count(statement), 2u);
  std::vector<Slot> parameters(2);
  parameters[0].Set(MYSQL_TYPE_LONG, int32_t{41});
  parameters[1].SetText(MYSQL_TYPE_STRING, "text");
  unsigned error = 0;
  EXPECT_EQ(Execute(statement, parameters, &error), (Rows{{"42", "text"}}));
  EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
  // New values in the same buffers, bound again by the client each time.
  parameters[0].Set(MYSQL_TYPE_LONGLONG, int64_t{-8});
  parameters[1].SetNull(MYSQL_TYPE_STRING);
  EXPECT_EQ(Execute(statement, parameters, &error), (Rows{{"-7", "NULL"}}));
  EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
  parameters[0].SetNull(MYSQL_TYPE_LONG);
  parameters[1].Set(MYSQL_TYPE_DOUBLE, 2.5);
  EXPECT_EQ(Execute(statement, parameters, &error), (Rows{{"NULL", "2.5"}}));
  EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
}

TEST_F(PreparedStatements, EveryParameterTypeArrivesAsItsValue) {
  struct Case {
    const char* what;
    Slot slot;
    const char* text;  // what SELECT ? gives back, read as text
  };
  // INT24, VARCHAR and ENUM are types libmariadb does not bind (the
  // decoder's tests cover them).
  std::vector<Case> cases(25);
  cases[0] = {"TINY", {}, "-5"};
  cases[0].slot.Set(MYSQL_TYPE_TINY, int8_t{-5});
  cases[1] = {"TINY unsigned", {}, "251"};
  cases[1].slot.Set(MYSQL_TYPE_TINY, uint8_t{251}, true);
  cases[2] = {"SHORT", {}, "-300"};
  cases[2].slot.Set(MYSQL_TYPE_SHORT, int16_t{-300});
  cases[3] = {"SHORT unsigned", {}, "65535"};
  cases[3].slot.Set(MYSQL_TYPE_SHORT, uint16_t{65535}, true);
  cases[4] = {"LONG", {}, "-2147483648"};
  cases[4].slot.Set(MYSQL_TYPE_LONG, int32_t{-2147483647 - 1});
  cases[5] = {"LONG unsigned", {}, "4294967295"};
  cases[5].slot.Set(MYSQL_TYPE_LONG, uint32_t{4294967295u}, true);
  cases[6] = {"LONGLONG", {}, "-9223372036854775807"};
  cases[6].slot.Set(MYSQL_TYPE_LONGLONG, int64_t{-9223372036854775807});
  cases[7] = {"LONGLONG unsigned", {}, "18446744073709551615"};
  cases[7].slot.Set(MYSQL_TYPE_LONGLONG, uint64_t{18446744073709551615u}, true);
  cases[8] = {"FLOAT", {}, "1.5"};
  cases[8].slot.Set(MYSQL_TYPE_FLOAT, 1.5f);
  cases[9] = {"DOUBLE", {}, "-0.25"};
  cases[9].slot.Set(MYSQL_TYPE_DOUBLE, -0.25);
  cases[10] = {"NULL", {}, "NULL"};
  cases[10].slot.SetNull(MYSQL_TYPE_NULL);
  cases[11] = {"DATE", {}, "2024-02-29"};
  cases[11].slot.SetTime(MYSQL_TYPE_DATE, Time(2024, 2, 29, 0, 0, 0, 0, MYSQL_TIMESTAMP_DATE));
  cases[12] = {"DATETIME", {}, "2024-02-29 13:14:15"};
  cases[12].slot.SetTime(MYSQL_TYPE_DATETIME, Time(2024, 2, 29, 13, 14, 15, 0, MYSQL_TIMESTAMP_DATETIME));
  cases[13] = {"TIMESTAMP", {}, "1999-12-31 23:59:59"};
  cases[13].slot.SetTime(MYSQL_TYPE_TIMESTAMP, Time(1999, 12, 31, 23, 59, 59, 0, MYSQL_TIMESTAMP_DATETIME));
  cases[14] = {"TIME", {}, "-01:02:03"};
  cases[14].slot.SetTime(MYSQL_TYPE_TIME, Time(0, 0, 0, 1, 2, 3, 0, MYSQL_TIMESTAMP_TIME, true));
  cases[15] = {"DECIMAL as text", {}, "12.50"};
  cases[15].slot.SetText(MYSQL_TYPE_NEWDECIMAL, "12.50");
  cases[16] = {"VAR_STRING", {}, "héllo"};
  cases[16].slot.SetText(MYSQL_TYPE_VAR_STRING, "héllo");
  cases[17] = {"BLOB", {}, "bytes"};
  cases[17].slot.SetText(MYSQL_TYPE_BLOB, "bytes");
  cases[18] = {"STRING", {}, "fixed"};
  cases[18].slot.SetText(MYSQL_TYPE_STRING, "fixed");
  cases[19] = {"unsigned LONG within INT", {}, "7"};
  cases[19].slot.Set(MYSQL_TYPE_LONG, uint32_t{7}, true);
  cases[20] = {"TINY_BLOB", {}, "tiny"};
  cases[20].slot.SetText(MYSQL_TYPE_TINY_BLOB, "tiny");
  cases[21] = {"MEDIUM_BLOB", {}, "medium"};
  cases[21].slot.SetText(MYSQL_TYPE_MEDIUM_BLOB, "medium");
  cases[22] = {"LONG_BLOB without long data", {}, "long"};
  cases[22].slot.SetText(MYSQL_TYPE_LONG_BLOB, "long");
  cases[23] = {"empty STRING", {}, ""};
  cases[23].slot.SetText(MYSQL_TYPE_STRING, "");
  cases[24] = {"YEAR", {}, "2024"};
  cases[24].slot.Set(MYSQL_TYPE_YEAR, int16_t{2024});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A statement's columns keep the types of its first result: one each.
    MYSQL_STMT* statement = Prepare("SELECT ?");
    ASSERT_NE(statement, nullptr);
    std::vector<Slot> parameters{c.slot};
    unsigned error = 0;
    EXPECT_EQ(Execute(statement, parameters, &error), (Rows{{c.text}}));
    EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
  }
}

// Drivers bind once and execute many times, changing only what the bound
// buffers hold: libmariadb then sends the values without their types, and
// the server reads them with the types of the execution that sent them.
TEST_F(PreparedStatements, ReExecutionWithoutRebindingReadsTheNewBufferValues) {
  const auto counter = [&](const char* name) {
    unsigned error = 0;
    const Rows rows = Query(std::string("SHOW GLOBAL STATUS LIKE '") + name + "'", &error);
    EXPECT_EQ(error, 0u) << mysql_error(client_);
    return rows.size() == 1 ? std::stoll(rows[0][1]) : -1;
  };
  const long long prepares = counter("Com_stmt_prepare");
  const long long executes = counter("Com_stmt_execute");
  MYSQL_STMT* statement = Prepare("SELECT ?, ?, ? * 2");
  ASSERT_NE(statement, nullptr);
  const long long selects = counter("Com_select");
  std::vector<Slot> parameters(3);
  parameters[0].Set(MYSQL_TYPE_LONG, int32_t{1});
  parameters[1].SetText(MYSQL_TYPE_STRING, "first");
  parameters[2].Set(MYSQL_TYPE_DOUBLE, 1.25);
  std::vector<MYSQL_BIND> binds;
  for (Slot& slot : parameters) binds.push_back(slot.bind);
  ASSERT_EQ(mysql_stmt_bind_param(statement, binds.data()), 0) << mysql_stmt_error(statement);
  std::vector<Slot> results(3);
  std::vector<MYSQL_BIND> result_binds;
  for (Slot& slot : results) {
    slot.Prepare(MYSQL_TYPE_STRING);
    result_binds.push_back(slot.bind);
  }
  auto run = [&]() {
    std::vector<std::string> row;
    EXPECT_EQ(mysql_stmt_execute(statement), 0) << mysql_stmt_error(statement);
    EXPECT_EQ(mysql_stmt_bind_result(statement, result_binds.data()), 0) << mysql_stmt_error(statement);
    EXPECT_EQ(mysql_stmt_fetch(statement), 0) << mysql_stmt_error(statement);
    for (const Slot& slot : results) row.push_back(slot.Text());
    EXPECT_EQ(mysql_stmt_fetch(statement), MYSQL_NO_DATA);
    mysql_stmt_free_result(statement);
    return row;
  };
  EXPECT_EQ(run(), (std::vector<std::string>{"1", "first", "2.5"}));
  // The bound buffers change; nothing is bound again.
  const int32_t next = -77;
  std::memcpy(parameters[0].buffer, &next, sizeof next);
  std::memcpy(parameters[1].buffer, "second, longer", 14);
  parameters[1].length = 14;
  const double half = 0.5;
  std::memcpy(parameters[2].buffer, &half, sizeof half);
  EXPECT_EQ(run(), (std::vector<std::string>{"-77", "second, longer", "1"}));
  // A NULL through the bound indicator, and back.
  parameters[1].is_null = 1;
  EXPECT_EQ(run(), (std::vector<std::string>{"-77", "NULL", "1"}));
  parameters[1].is_null = 0;
  parameters[1].length = 2;
  EXPECT_EQ(run(), (std::vector<std::string>{"-77", "se", "1"}));
  // The commands are counted as MySQL counts them.
  EXPECT_EQ(counter("Com_stmt_prepare"), prepares + 1);
  EXPECT_EQ(counter("Com_stmt_execute"), executes + 4);
  // Each execution is a SELECT run, whether it parsed or copied its parse.
  EXPECT_EQ(counter("Com_select"), selects + 4);
}

TEST_F(PreparedStatements, LongDataArrivesInOrderAndGoesWithAReset) {
  MYSQL_STMT* statement = Prepare("SELECT ?, ?");
  ASSERT_NE(statement, nullptr);
  std::vector<Slot> parameters(2);
  parameters[0].SetText(MYSQL_TYPE_LONG_BLOB, "buffer");
  parameters[1].Set(MYSQL_TYPE_LONG, int32_t{7});
  // Bound by hand: long data goes to the binding the chunks are sent for.
  std::vector<MYSQL_BIND> binds{parameters[0].bind, parameters[1].bind};
  ASSERT_EQ(mysql_stmt_bind_param(statement, binds.data()), 0);
  ASSERT_EQ(mysql_stmt_send_long_data(statement, 0, "first,", 6), 0);
  ASSERT_EQ(mysql_stmt_send_long_data(statement, 0, "second", 6), 0);
  ASSERT_EQ(mysql_stmt_execute(statement), 0) << mysql_stmt_error(statement);
  std::vector<Slot> results(2);
  results[0].Prepare(MYSQL_TYPE_STRING);
  results[1].Prepare(MYSQL_TYPE_STRING);
  std::vector<MYSQL_BIND> result_binds{results[0].bind, results[1].bind};
  ASSERT_EQ(mysql_stmt_bind_result(statement, result_binds.data()), 0);
  ASSERT_EQ(mysql_stmt_fetch(statement), 0);
  EXPECT_EQ(results[0].Text(), "first,second");
  EXPECT_EQ(results[1].Text(), "7");
  mysql_stmt_free_result(statement);

  // Chunks sent and then reset are gone: the buffer's value is sent.
  ASSERT_EQ(mysql_stmt_send_long_data(statement, 0, "dropped", 7), 0);
  ASSERT_EQ(mysql_stmt_reset(statement), 0) << mysql_stmt_error(statement);
  unsigned error = 0;
  EXPECT_EQ(Execute(statement, parameters, &error), (Rows{{"buffer", "7"}}));
  EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
  // NULL without chunks.
  parameters[0].SetNull(MYSQL_TYPE_LONG_BLOB);
  EXPECT_EQ(Execute(statement, parameters, &error), (Rows{{"NULL", "7"}}));
  EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
}

TEST_F(PreparedStatements, RefusalsCarryMySqlsNumbers) {
  unsigned error = 0;
  unsigned text_error = 0;
  (void)Query("SELEC 1", &text_error);
  EXPECT_NE(text_error, 0u);
  EXPECT_EQ(Prepare("SELEC 1", &error), nullptr);
  EXPECT_EQ(error, text_error);
  EXPECT_EQ(Prepare("PREPARE s FROM 'SELECT 1'", &error), nullptr);
  EXPECT_EQ(error, 1295u);
  EXPECT_EQ(Prepare("SELECT 1; SELECT 2", &error), nullptr);
  EXPECT_NE(error, 0u);

  // An id the server never gave.
  MYSQL_STMT* statement = Prepare("SELECT ?");
  ASSERT_NE(statement, nullptr);
  std::vector<Slot> parameters(1);
  parameters[0].Set(MYSQL_TYPE_LONG, int32_t{1});
  const unsigned long id = statement->stmt_id;
  statement->stmt_id = id + 1000;
  (void)Execute(statement, parameters, &error);
  EXPECT_EQ(error, 1243u);
  EXPECT_NE(std::string(mysql_stmt_error(statement)).find("Unknown prepared statement handler"), std::string::npos)
      << mysql_stmt_error(statement);
  statement->stmt_id = id;
  EXPECT_EQ(Execute(statement, parameters, &error), (Rows{{"1"}}));

  // A block for fewer parameters than the statement has.
  MYSQL_STMT* two = Prepare("SELECT ?, ?");
  ASSERT_NE(two, nullptr);
  two->param_count = 1;
  (void)Execute(two, parameters, &error);
  EXPECT_EQ(error, 1210u) << mysql_stmt_error(two);
  two->param_count = 2;

  // A closed statement is unknown to the server afterwards; the session
  // goes on.
  EXPECT_EQ(Query("SELECT 5", &error), (Rows{{"5"}}));
}

TEST_F(PreparedStatements, SessionStatementsPrepareWithoutColumnsAndRunAtExecute) {
  const char* texts[] = {"BEGIN", "COMMIT", "FLUSH STATUS", "ROLLBACK"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    MYSQL_STMT* statement = Prepare(text);
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(mysql_stmt_field_count(statement), 0u);
    EXPECT_EQ(mysql_stmt_param_count(statement), 0u);
    std::vector<Slot> none;
    unsigned error = 0;
    EXPECT_TRUE(Execute(statement, none, &error).empty());
    EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
  }
  MYSQL_STMT* begin = Prepare("BEGIN");
  ASSERT_NE(begin, nullptr);
  std::vector<Slot> none;
  unsigned error = 0;
  (void)Execute(begin, none, &error);
  EXPECT_EQ(client_->server_status & 1u, 1u);  // in a transaction
  MYSQL_STMT* commit = Prepare("COMMIT");
  ASSERT_NE(commit, nullptr);
  (void)Execute(commit, none, &error);
  EXPECT_EQ(client_->server_status & 1u, 0u);

  // FLUSH STATUS runs at execute, not at prepare: the counters go back to
  // 0 then.
  const auto selects = [&]() {
    const Rows rows = Query("SHOW GLOBAL STATUS LIKE 'Com_select'", &error);
    return rows.size() == 1 ? std::stoll(rows[0][1]) : -1;
  };
  for (int k = 0; k < 3; ++k) (void)Query("SELECT 1", &error);
  MYSQL_STMT* flush = Prepare("FLUSH STATUS");
  ASSERT_NE(flush, nullptr);
  EXPECT_GE(selects(), 3);
  (void)Execute(flush, none, &error);
  EXPECT_EQ(error, 0u) << mysql_stmt_error(flush);
  EXPECT_EQ(selects(), 0);
}

TEST_F(PreparedStatements, PrepareDescribesTheResultColumnsAndTheTableIsRead) {
  unsigned error = 0;
  // A new instance has no file for tables and keys yet.
  (void)Query("ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  (void)Query("ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  (void)Query("CREATE TABLE PS_T (ID INT PRIMARY KEY, NAME VARCHAR(20), A INT)", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  MYSQL_STMT* statement = Prepare("SELECT NAME FROM PS_T WHERE ID = ? AND A = ?");
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(mysql_stmt_param_count(statement), 2u);
  ASSERT_EQ(mysql_stmt_field_count(statement), 1u);
  MYSQL_RES* metadata = mysql_stmt_result_metadata(statement);
  ASSERT_NE(metadata, nullptr);
  EXPECT_STREQ(mysql_fetch_field_direct(metadata, 0)->name, "NAME");
  mysql_free_result(metadata);
  std::vector<Slot> parameters(2);
  parameters[0].Set(MYSQL_TYPE_LONG, int32_t{1});
  parameters[1].Set(MYSQL_TYPE_LONG, int32_t{2});
  EXPECT_TRUE(Execute(statement, parameters, &error).empty());
  EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);

  // A column the table does not have fails as the text query fails.
  unsigned text_error = 0;
  (void)Query("SELECT NOSUCH FROM PS_T", &text_error);
  EXPECT_NE(text_error, 0u);
  EXPECT_EQ(Prepare("SELECT NOSUCH FROM PS_T WHERE ID = ?", &error), nullptr);
  EXPECT_EQ(error, text_error);

  // A change is bound at prepare: an unknown column is named there.
  EXPECT_EQ(Prepare("INSERT INTO PS_T (NOSUCH) VALUES (?)", &error), nullptr);
  EXPECT_EQ(error, 1054u);
  EXPECT_NE(last_prepare_error_.find("NOSUCH"), std::string::npos) << last_prepare_error_;
  MYSQL_STMT* insert = Prepare("INSERT INTO PS_T VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(mysql_stmt_param_count(insert), 3u);
  EXPECT_EQ(mysql_stmt_field_count(insert), 0u);

  // LIMIT takes markers; the rows the table has not are none.
  MYSQL_STMT* limited = Prepare("SELECT ID FROM PS_T ORDER BY ID LIMIT ?, ?");
  ASSERT_NE(limited, nullptr);
  parameters[0].Set(MYSQL_TYPE_LONG, int32_t{1});
  parameters[1].Set(MYSQL_TYPE_LONG, int32_t{2});
  EXPECT_TRUE(Execute(limited, parameters, &error).empty());
  EXPECT_EQ(error, 0u) << mysql_stmt_error(limited);
  // A count that is negative or no integer is refused.
  parameters[1].Set(MYSQL_TYPE_LONG, int32_t{-1});
  (void)Execute(limited, parameters, &error);
  EXPECT_EQ(error, 1210u) << mysql_stmt_error(limited);
  parameters[1].Set(MYSQL_TYPE_DOUBLE, 1.5);
  (void)Execute(limited, parameters, &error);
  EXPECT_EQ(error, 1210u) << mysql_stmt_error(limited);
}

// LIMIT ? OFFSET ? take a parameter of any type whose value is a whole
// number of zero or more, as drivers bind them (a script's numbers as
// DOUBLE, decimals as NEWDECIMAL, form fields as strings); any other
// value is refused with 1210, as MySQL refuses it.
TEST_F(PreparedStatements, LimitParametersOfAnyTypeWithAWholeValue) {
  unsigned error = 0;
  for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                                "CREATE TABLE LP (ID INT PRIMARY KEY)", "INSERT INTO LP VALUES (1), (2), (3), (4), (5)"}) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  MYSQL_STMT* page = Prepare("SELECT ID FROM LP ORDER BY ID LIMIT ? OFFSET ?");
  ASSERT_NE(page, nullptr);
  const auto integer = [](int64_t v) {
    Slot s;
    s.Set(MYSQL_TYPE_LONGLONG, v);
    return s;
  };
  const auto real = [](double v) {
    Slot s;
    s.Set(MYSQL_TYPE_DOUBLE, v);
    return s;
  };
  const auto text = [](enum_field_types type, const char* v) {
    Slot s;
    s.SetText(type, v);
    return s;
  };
  const auto tiny = [](int8_t v) {
    Slot s;
    s.Set(MYSQL_TYPE_TINY, v);
    return s;
  };
  struct Case {
    const char* name;
    Slot count;
    Slot offset;
    const char* rows;  // IDs joined by ',', or null for 1210
  } const cases[] = {
      {"integers", integer(2), integer(1), "2,3"},
      {"a tiny count", tiny(1), integer(0), "1"},
      {"doubles", real(2.0), real(1.0), "2,3"},
      {"a zero double", real(0.0), real(0.0), ""},
      {"decimals", text(MYSQL_TYPE_NEWDECIMAL, "2.00"), text(MYSQL_TYPE_NEWDECIMAL, "3"), "4,5"},
      {"strings", text(MYSQL_TYPE_STRING, "3"), text(MYSQL_TYPE_STRING, "1"), "2,3,4"},
      {"var strings", text(MYSQL_TYPE_VAR_STRING, " 1 "), integer(4), "5"},
      {"past the rows", real(9.0), real(3.0), "4,5"},
      {"a double fraction", real(1.5), integer(0), nullptr},
      {"a negative double", real(-1.0), integer(0), nullptr},
      {"a decimal fraction", text(MYSQL_TYPE_NEWDECIMAL, "2.50"), integer(0), nullptr},
      {"a negative integer", integer(-1), integer(0), nullptr},
      {"a text that is no number", text(MYSQL_TYPE_STRING, "abc"), integer(0), nullptr},
      {"a text fraction", text(MYSQL_TYPE_STRING, "2.5"), integer(0), nullptr},
      {"a negative offset", integer(2), real(-3.0), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Slot> parameters = {c.count, c.offset};
    const Rows rows = Execute(page, parameters, &error);
    if (c.rows == nullptr) {
      EXPECT_EQ(error, 1210u) << mysql_stmt_error(page);
      continue;
    }
    EXPECT_EQ(error, 0u) << mysql_stmt_error(page);
    std::string ids;
    for (const auto& row : rows) ids += (ids.empty() ? "" : ",") + row[0];
    EXPECT_EQ(ids, c.rows);
  }
}

TEST_F(PreparedStatements, PreparedChangesAndBinaryRowsAgreeWithTheTextProtocol) {
  unsigned error = 0;
  const std::string setup[] = {
      "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
      "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
      std::string("CREATE TABLE PS_ROWS (ID INT PRIMARY KEY, NAME VARCHAR(20), BIG BIGINT, REAL_NUMBER DOUBLE, ") +
          "PRICE DECIMAL(10,2), SMALL SMALLINT, TINY TINYINT, DAY DATE, MOMENT DATETIME)",
  };
  for (const std::string& statement : setup) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  MYSQL_STMT* insert = Prepare("INSERT INTO PS_ROWS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ASSERT_NE(insert, nullptr);
  ASSERT_EQ(mysql_stmt_param_count(insert), 9u);
  for (int32_t id = 1; id <= 4; ++id) {
    std::vector<Slot> values(9);
    values[0].Set(MYSQL_TYPE_LONG, id);
    values[1].SetText(MYSQL_TYPE_STRING, "name-" + std::to_string(id));
    values[2].Set(MYSQL_TYPE_LONGLONG, int64_t{5000000000} * id);
    values[3].Set(MYSQL_TYPE_DOUBLE, 0.5 * id);
    values[4].SetText(MYSQL_TYPE_NEWDECIMAL, std::to_string(id) + ".25");
    values[5].Set(MYSQL_TYPE_SHORT, static_cast<int16_t>(-100 * id));
    values[6].Set(MYSQL_TYPE_TINY, static_cast<int8_t>(id));
    values[7].SetTime(MYSQL_TYPE_DATE, Time(2024, 1, static_cast<unsigned>(id), 0, 0, 0, 0, MYSQL_TIMESTAMP_DATE));
    values[8].SetTime(MYSQL_TYPE_DATETIME,
                      Time(2024, 2, 29, 10, 0, static_cast<unsigned>(id), 0, MYSQL_TIMESTAMP_DATETIME));
    if (id == 3) {
      values[1].SetNull(MYSQL_TYPE_STRING);
      values[3].SetNull(MYSQL_TYPE_DOUBLE);
      values[7].SetNull(MYSQL_TYPE_DATE);
    }
    EXPECT_TRUE(Execute(insert, values, &error).empty());
    ASSERT_EQ(error, 0u) << mysql_stmt_error(insert);
    EXPECT_EQ(mysql_stmt_affected_rows(insert), 1u);
  }
  // A duplicate key through the prepared INSERT fails as the text one does.
  std::vector<Slot> duplicate(9);
  duplicate[0].Set(MYSQL_TYPE_LONG, int32_t{2});
  for (size_t k = 1; k < duplicate.size(); ++k) duplicate[k].SetNull(MYSQL_TYPE_NULL);
  (void)Execute(insert, duplicate, &error);
  EXPECT_EQ(error, 1062u) << mysql_stmt_error(insert);

  const std::string all = "SELECT * FROM PS_ROWS ORDER BY ID";
  const Rows text_rows = Query(all, &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  ASSERT_EQ(text_rows.size(), 4u);
  MYSQL_STMT* select_all = Prepare(all);
  ASSERT_NE(select_all, nullptr);
  std::vector<Slot> none;
  EXPECT_EQ(Execute(select_all, none, &error), text_rows);
  EXPECT_EQ(error, 0u) << mysql_stmt_error(select_all);

  MYSQL_STMT* by_key = Prepare("SELECT NAME, BIG FROM PS_ROWS WHERE ID = ?");
  ASSERT_NE(by_key, nullptr);
  std::vector<Slot> key(1);
  key[0].Set(MYSQL_TYPE_LONG, int32_t{2});
  EXPECT_EQ(Execute(by_key, key, &error), (Rows{{"name-2", "10000000000"}}));
  key[0].Set(MYSQL_TYPE_LONG, int32_t{3});
  EXPECT_EQ(Execute(by_key, key, &error), (Rows{{"NULL", "15000000000"}}));
  key[0].SetNull(MYSQL_TYPE_LONG);
  EXPECT_TRUE(Execute(by_key, key, &error).empty());
  EXPECT_EQ(error, 0u) << mysql_stmt_error(by_key);

  MYSQL_STMT* page = Prepare("SELECT ID FROM PS_ROWS ORDER BY ID LIMIT ?, ?");
  ASSERT_NE(page, nullptr);
  std::vector<Slot> bounds(2);
  bounds[0].Set(MYSQL_TYPE_LONG, int32_t{1});
  bounds[1].Set(MYSQL_TYPE_LONG, int32_t{2});
  EXPECT_EQ(Execute(page, bounds, &error), (Rows{{"2"}, {"3"}}));
  EXPECT_EQ(error, 0u) << mysql_stmt_error(page);

  // An UPDATE answers as the same statement sent as text answers.
  MYSQL_STMT* update = Prepare("UPDATE PS_ROWS SET NAME = ? WHERE ID >= ?");
  ASSERT_NE(update, nullptr);
  std::vector<Slot> change(2);
  change[0].SetText(MYSQL_TYPE_STRING, "renamed");
  change[1].Set(MYSQL_TYPE_LONG, int32_t{3});
  (void)Execute(update, change, &error);
  unsigned text_error = 0;
  (void)Query("UPDATE PS_ROWS SET NAME = 'renamed' WHERE ID >= 3", &text_error);
  EXPECT_EQ(error, text_error) << mysql_stmt_error(update);
}

// Every column type a table takes, at its limits and NULL, read through
// binary rows: the client's reading of each binary value as text is the
// text the text protocol sends for it.
TEST_F(PreparedStatements, BinaryRowsOfEveryColumnTypeEqualTheTextRows) {
  unsigned error = 0;
  const std::string setup[] = {
      "ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
      "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
      "CREATE TABLE KINDS (ID INT PRIMARY KEY, TI TINYINT, TU TINYINT UNSIGNED, SI SMALLINT, SU SMALLINT UNSIGNED, "
      "MI MEDIUMINT, MU MEDIUMINT UNSIGNED, I INT, IU INT UNSIGNED, BI BIGINT, BU BIGINT UNSIGNED, F FLOAT, "
      "D DOUBLE, DEC_V DECIMAL(12,3), C CHAR(5), V VARCHAR(30), TX TEXT, BL BLOB, DT DATE, TM TIME, "
      "DTM DATETIME, DTM6 DATETIME(6), TS TIMESTAMP NULL, Y YEAR, E ENUM('a','bb'), S SET('x','y','z'), J JSON)",
      "INSERT INTO KINDS VALUES (1, -128, 255, -32768, 65535, -8388608, 16777215, -2147483648, 4294967295, "
      "-9223372036854775808, 18446744073709551615, 1.5, -2.25, -123456789.125, 'ab', 'v\xC3\xA9', 'long text', "
      "x'00ff41', '2024-02-29', '-838:59:59', '2024-02-29 13:14:15', '2024-02-29 13:14:15.000500', "
      "'2001-02-03 04:05:06', 1999, 'bb', 'x,z', '{\"a\": [1, 2]}')",
      "INSERT INTO KINDS VALUES (2, 127, 0, 32767, 0, 8388607, 0, 2147483647, 0, 9223372036854775807, 0, 0, 0, "
      "0, '', '', '', '', '1000-01-01', '00:00:00', '9999-12-31 23:59:59', '1000-01-01 00:00:00.000001', "
      "'2038-01-19 03:14:07', 2155, 'a', '', '[]')",
      "INSERT INTO KINDS VALUES (3, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, -1e20, 1e-5, 0.001, 'abcde', 'x', 't', 'b', "
      "'2000-01-01', '838:59:59', '2000-01-01 00:00:00', '2000-01-01 00:00:00', NULL, 2000, 'a', 'x,y,z', 'null')",
      "INSERT INTO KINDS (ID) VALUES (4)",
  };
  for (const std::string& statement : setup) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  const std::string all = "SELECT * FROM KINDS ORDER BY ID";
  const Rows text_rows = Query(all, &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  ASSERT_EQ(text_rows.size(), 4u);
  MYSQL_STMT* statement = Prepare(all);
  ASSERT_NE(statement, nullptr);
  std::vector<Slot> none;
  const Rows binary_rows = Execute(statement, none, &error);
  EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
  ASSERT_EQ(binary_rows.size(), text_rows.size());
  MYSQL_RES* metadata = mysql_stmt_result_metadata(statement);
  ASSERT_NE(metadata, nullptr);
  for (size_t r = 0; r < text_rows.size(); ++r) {
    ASSERT_EQ(binary_rows[r].size(), text_rows[r].size());
    for (size_t c = 0; c < text_rows[r].size(); ++c) {
      EXPECT_EQ(binary_rows[r][c], text_rows[r][c])
          << "row " << r + 1 << " column " << mysql_fetch_field_direct(metadata, static_cast<unsigned>(c))->name;
    }
  }
  mysql_free_result(metadata);
}

// A prepared INSERT ... ON DUPLICATE KEY UPDATE: each execution's values
// are the new row VALUES() reads, a parameter of the update list included;
// the counts are those of the text protocol (1 inserted, 2 changed, 0 as
// it was).
TEST_F(PreparedStatements, DuplicateKeyUpdateReadsEachExecutionsRow) {
  unsigned error = 0;
  for (const char* setup : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                            "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                            "CREATE TABLE PS_COUNTS (K INT PRIMARY KEY, N INT)"}) {
    (void)Query(setup, &error);
    ASSERT_EQ(error, 0u) << setup << ": " << mysql_error(client_);
  }
  MYSQL_STMT* add = Prepare("INSERT INTO PS_COUNTS VALUES (?, ?) ON DUPLICATE KEY UPDATE N = N + VALUES(N) * ?");
  ASSERT_NE(add, nullptr);
  ASSERT_EQ(mysql_stmt_param_count(add), 3u);
  struct Case {
    int32_t key, n, factor;
    uint64_t affected;
    const char* n_after;
  };
  const Case cases[] = {
      {1, 5, 1, 1, "5"}, {1, 2, 1, 2, "7"}, {1, 3, 10, 2, "37"}, {1, 9, 0, 0, "37"}, {2, 4, 1, 1, "4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.key) + ", " + std::to_string(c.n) + " * " + std::to_string(c.factor));
    std::vector<Slot> values(3);
    values[0].Set(MYSQL_TYPE_LONG, c.key);
    values[1].Set(MYSQL_TYPE_LONG, c.n);
    values[2].Set(MYSQL_TYPE_LONG, c.factor);
    EXPECT_TRUE(Execute(add, values, &error).empty());
    ASSERT_EQ(error, 0u) << mysql_stmt_error(add);
    EXPECT_EQ(mysql_stmt_affected_rows(add), c.affected);
    EXPECT_EQ(Query("SELECT N FROM PS_COUNTS WHERE K = " + std::to_string(c.key), &error), (Rows{{c.n_after}}));
  }
}

// Columns that binding cannot type before the marks have values (a mark
// alone, CASE and IF over marks): each execution's rows carry their values
// whole, the columns after them too, whether the first execution's value
// was NULL or not, and a column whose value is a number is described as one.
TEST_F(PreparedStatements, ColumnsOfMarksCarryTheirValuesInEveryExecution) {
  unsigned error = 0;
  for (const char* setup : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                            "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                            "CREATE TABLE PS_MARKS (K INT PRIMARY KEY, A INT)", "INSERT INTO PS_MARKS VALUES (1, 2)"}) {
    (void)Query(setup, &error);
    ASSERT_EQ(error, 0u) << setup << ": " << mysql_error(client_);
  }
  MYSQL_STMT* statement = Prepare("SELECT CASE WHEN A > ? THEN ? ELSE ? END, A, ?, IF(A > 1, ?, NULL), A * ? FROM PS_MARKS");
  ASSERT_NE(statement, nullptr);
  struct Case {
    const char* name;
    int32_t limit;
    bool null_values;
    Rows rows;
  };
  const Case cases[] = {
      {"values", 1, false, {{"5", "2", "7", "8", "4"}}},
      {"the ELSE branch", 3, false, {{"6", "2", "7", "8", "4"}}},
      {"NULL values", 1, true, {{"NULL", "2", "NULL", "NULL", "NULL"}}},
      {"values again", 1, false, {{"5", "2", "7", "8", "4"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Slot> values(6);
    values[0].Set(MYSQL_TYPE_LONG, c.limit);
    for (size_t i = 1; i < values.size(); ++i) {
      if (c.null_values && i != 2) {
        values[i].SetNull(MYSQL_TYPE_LONG);
      } else {
        values[i].Set(MYSQL_TYPE_LONG, static_cast<int32_t>(i == 1 ? 5 : i == 2 ? 6 : i == 3 ? 7 : i == 4 ? 8 : 2));
      }
    }
    EXPECT_EQ(Execute(statement, values, &error), c.rows);
    EXPECT_EQ(error, 0u) << mysql_stmt_error(statement);
  }
  MYSQL_RES* described = mysql_stmt_result_metadata(statement);
  ASSERT_NE(described, nullptr);
  EXPECT_NE(mysql_fetch_field_direct(described, 0)->type, MYSQL_TYPE_NULL);
  EXPECT_EQ(mysql_fetch_field_direct(described, 1)->type, MYSQL_TYPE_LONG);
  EXPECT_EQ(mysql_fetch_field_direct(described, 4)->type, MYSQL_TYPE_LONGLONG);
  mysql_free_result(described);
}

// A bound NULL, alone or in an expression, for a NOT NULL column is refused
// as the NULL literal is, in INSERT, UPDATE and ON DUPLICATE KEY UPDATE; the
// rows stay as they were.
TEST_F(PreparedStatements, BoundNullsMeetNotNullColumns) {
  unsigned error = 0;
  for (const char* setup : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                            "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                            "CREATE TABLE PS_NOT_NULL (K INT PRIMARY KEY, N INT NOT NULL)",
                            "INSERT INTO PS_NOT_NULL VALUES (1, 5)"}) {
    (void)Query(setup, &error);
    ASSERT_EQ(error, 0u) << setup << ": " << mysql_error(client_);
  }
  for (const char* text : {"INSERT INTO PS_NOT_NULL VALUES (2, ?)", "INSERT INTO PS_NOT_NULL VALUES (2, ? + 1)",
                           "UPDATE PS_NOT_NULL SET N = ?", "UPDATE PS_NOT_NULL SET N = N + ?",
                           "INSERT INTO PS_NOT_NULL VALUES (1, 1) ON DUPLICATE KEY UPDATE N = ?"}) {
    SCOPED_TRACE(text);
    MYSQL_STMT* statement = Prepare(text);
    ASSERT_NE(statement, nullptr);
    std::vector<Slot> values(1);
    values[0].SetNull(MYSQL_TYPE_LONG);
    EXPECT_TRUE(Execute(statement, values, &error).empty());
    EXPECT_EQ(error, 1048u) << mysql_stmt_error(statement);
    EXPECT_EQ(Query("SELECT K, N FROM PS_NOT_NULL", &error), (Rows{{"1", "5"}}));
  }
}

// A client binds values in the order the marks stand in the text, while
// the statement's clauses are read in another order (UPDATE's WHERE before
// its SET). Each prepared change runs on one table and the same change sent
// as text on a twin: both must count the same rows and leave the same rows.
TEST_F(PreparedStatements, ValuesGoToTheMarksInTextOrderInEveryClause) {
  unsigned error = 0;
  for (const char* setup : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                            "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                            "CREATE TABLE PS_A (ID INT PRIMARY KEY, NAME VARCHAR(20), N INT)",
                            "CREATE TABLE PS_B (ID INT PRIMARY KEY, NAME VARCHAR(20), N INT)"}) {
    (void)Query(setup, &error);
    ASSERT_EQ(error, 0u) << setup << ": " << mysql_error(client_);
  }
  for (const char* table : {"PS_A", "PS_B"}) {
    (void)Query(std::string("INSERT INTO ") + table + " VALUES (1,'a',10),(2,'b',20),(3,'c',30),(4,'d',40)", &error);
    ASSERT_EQ(error, 0u) << mysql_error(client_);
  }
  // Each case: the statement over table T with marks, the values (a text
  // value is quoted in the literal form), and the text form over the twin.
  struct Case {
    const char* marked;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"UPDATE T SET NAME = ? WHERE ID = ?", {"'x'", "2"}},
      {"UPDATE T SET NAME = ?, N = ? WHERE ID >= ? ORDER BY ID DESC LIMIT ?", {"'y'", "7", "2", "2"}},
      {"UPDATE T SET N = N + ? WHERE NAME = ? AND ID < ?", {"5", "'a'", "3"}},
      {"INSERT INTO T (ID, NAME, N) VALUES (?, ?, ?) ON DUPLICATE KEY UPDATE N = ?", {"1", "'z'", "1", "99"}},
      {"INSERT INTO T (ID, NAME, N) SELECT ID + ?, ?, N FROM T WHERE ID = ?", {"10", "'copy'", "4"}},
      {"DELETE FROM T WHERE N > ? AND NAME <> ? ORDER BY ID LIMIT ?", {"25", "'d'", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marked);
    std::string prepared_text;
    std::string literal_text;
    size_t next = 0;
    for (const char* at = c.marked; *at != '\0'; ++at) {
      if (*at == 'T' && (at == c.marked || at[-1] == ' ') && (at[1] == ' ' || at[1] == '\0')) {
        prepared_text += "PS_A";
        literal_text += "PS_B";
      } else if (*at == '?') {
        prepared_text += '?';
        literal_text += c.values.at(next++);
      } else {
        prepared_text += *at;
        literal_text += *at;
      }
    }
    ASSERT_EQ(next, c.values.size());
    MYSQL_STMT* statement = Prepare(prepared_text);
    ASSERT_NE(statement, nullptr);
    std::vector<Slot> values(c.values.size());
    for (size_t k = 0; k < c.values.size(); ++k) {
      const std::string& v = c.values[k];
      if (v.front() == '\'') {
        values[k].SetText(MYSQL_TYPE_STRING, v.substr(1, v.size() - 2));
      } else {
        values[k].Set(MYSQL_TYPE_LONG, static_cast<int32_t>(std::stoi(v)));
      }
    }
    (void)Execute(statement, values, &error);
    ASSERT_EQ(error, 0u) << mysql_stmt_error(statement);
    const uint64_t prepared_rows = mysql_stmt_affected_rows(statement);
    (void)Query(literal_text, &error);
    ASSERT_EQ(error, 0u) << literal_text << ": " << mysql_error(client_);
    EXPECT_EQ(prepared_rows, mysql_affected_rows(client_)) << literal_text;
    EXPECT_EQ(Query("SELECT * FROM PS_A ORDER BY ID", &error), Query("SELECT * FROM PS_B ORDER BY ID", &error));
  }
  // A select list, WHERE, HAVING and LIMIT read their marks in text order.
  MYSQL_STMT* select = Prepare("SELECT ?, ID FROM PS_A WHERE ID > ? GROUP BY ID HAVING ID < ? ORDER BY ID LIMIT ?");
  ASSERT_NE(select, nullptr);
  std::vector<Slot> values(4);
  values[0].SetText(MYSQL_TYPE_STRING, "tag");
  values[1].Set(MYSQL_TYPE_LONG, int32_t{1});
  values[2].Set(MYSQL_TYPE_LONG, int32_t{11});
  values[3].Set(MYSQL_TYPE_LONG, int32_t{5});
  EXPECT_EQ(Execute(select, values, &error),
            Query("SELECT 'tag', ID FROM PS_A WHERE ID > 1 GROUP BY ID HAVING ID < 11 ORDER BY ID LIMIT 5", &error));
  EXPECT_EQ(error, 0u) << mysql_stmt_error(select);
}

// Keyed reads: each execution's values choose the rows, through the
// primary key, a secondary key or none, exactly as the same statement sent
// as text with those values.
class PreparedKeyedReads : public PreparedStatements {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PreparedStatements::SetUp());
    unsigned error = 0;
    for (const char* statement : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                                  "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"}) {
      (void)Query(statement, &error);
      ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
    }
    ASSERT_NO_FATAL_FAILURE(MakeTable("ID INT PRIMARY KEY, K INT, NAME VARCHAR(20)", 0));
  }

  // KEYED with `columns`, rows 1..kRows (K = ID mod 10, NAME n-<ID+shift>)
  // written through a prepared INSERT, and the index K_1 on K.
  void MakeTable(const std::string& columns, int32_t shift) {
    unsigned error = 0;
    (void)Query("CREATE TABLE KEYED (" + columns + ")", &error);
    ASSERT_EQ(error, 0u) << mysql_error(client_);
    MYSQL_STMT* insert = Prepare("INSERT INTO KEYED (ID, K, NAME) VALUES (?, ?, ?)");
    ASSERT_NE(insert, nullptr);
    std::vector<Slot> values(3);
    for (int32_t id = 1; id <= kRows; ++id) {
      values[0].Set(MYSQL_TYPE_LONG, id);
      values[1].Set(MYSQL_TYPE_LONG, id % 10);
      values[2].SetText(MYSQL_TYPE_STRING, "n-" + std::to_string(id + shift));
      (void)Execute(insert, values, &error);
      ASSERT_EQ(error, 0u) << mysql_stmt_error(insert);
    }
    (void)Query("CREATE INDEX K_1 ON KEYED(K)", &error);
    ASSERT_EQ(error, 0u) << mysql_error(client_);
  }

  // Runs `statement` with `values` and the text form with `literal`; both
  // must give the same rows (or the same error), and those are returned.
  Rows Agree(MYSQL_STMT* statement, std::vector<Slot>& values, const std::string& literal) {
    unsigned error = 0;
    unsigned text_error = 0;
    const Rows prepared = Execute(statement, values, &error);
    const Rows text = Query(literal, &text_error);
    EXPECT_EQ(error, text_error) << literal << ": " << mysql_stmt_error(statement);
    EXPECT_EQ(prepared, text) << literal;
    return prepared;
  }

  static constexpr int32_t kRows = 300;
};

TEST_F(PreparedKeyedReads, EachExecutionsValuesChooseTheRows) {
  struct Case {
    const char* statement;
    std::vector<int32_t> values;  // INT parameters; INT32_MIN: NULL
    const char* literal;
    size_t rows;
  };
  constexpr int32_t kNull = INT32_MIN;
  const Case cases[] = {
      {"SELECT ID, NAME FROM KEYED WHERE ID = ?", {17}, "SELECT ID, NAME FROM KEYED WHERE ID = 17", 1},
      {"SELECT ID, NAME FROM KEYED WHERE ID = ?", {300}, "SELECT ID, NAME FROM KEYED WHERE ID = 300", 1},
      {"SELECT ID, NAME FROM KEYED WHERE ID = ?", {301}, "SELECT ID, NAME FROM KEYED WHERE ID = 301", 0},
      {"SELECT ID, NAME FROM KEYED WHERE ID = ?", {kNull}, "SELECT ID, NAME FROM KEYED WHERE ID = NULL", 0},
      {"SELECT ID FROM KEYED WHERE ID BETWEEN ? AND ? ORDER BY ID", {95, 104},
       "SELECT ID FROM KEYED WHERE ID BETWEEN 95 AND 104 ORDER BY ID", 10},
      {"SELECT ID FROM KEYED WHERE ID BETWEEN ? AND ? ORDER BY ID", {104, 95},
       "SELECT ID FROM KEYED WHERE ID BETWEEN 104 AND 95 ORDER BY ID", 0},
      {"SELECT ID FROM KEYED WHERE ID BETWEEN ? AND ? ORDER BY ID", {-5, 3},
       "SELECT ID FROM KEYED WHERE ID BETWEEN -5 AND 3 ORDER BY ID", 3},
      {"SELECT ID FROM KEYED WHERE ID > ? AND ID <= ? ORDER BY ID DESC", {290, 1000},
       "SELECT ID FROM KEYED WHERE ID > 290 AND ID <= 1000 ORDER BY ID DESC", 10},
      {"SELECT ID FROM KEYED WHERE ID IN (?, ?, ?) ORDER BY ID", {250, 3, 250},
       "SELECT ID FROM KEYED WHERE ID IN (250, 3, 250) ORDER BY ID", 2},
      {"SELECT ID FROM KEYED WHERE ID IN (?, ?, ?) ORDER BY ID", {kNull, 7, 999},
       "SELECT ID FROM KEYED WHERE ID IN (NULL, 7, 999) ORDER BY ID", 1},
      {"SELECT COUNT(*) FROM KEYED WHERE K = ?", {4}, "SELECT COUNT(*) FROM KEYED WHERE K = 4", 1},
      {"SELECT ID FROM KEYED WHERE K = ? AND ID < ? ORDER BY ID", {4, 40},
       "SELECT ID FROM KEYED WHERE K = 4 AND ID < 40 ORDER BY ID", 4},
      {"SELECT SUM(K) FROM KEYED WHERE ID BETWEEN ? AND ?", {1, 100},
       "SELECT SUM(K) FROM KEYED WHERE ID BETWEEN 1 AND 100", 1},
      {"SELECT DISTINCT NAME FROM KEYED WHERE ID BETWEEN ? AND ? ORDER BY NAME", {10, 12},
       "SELECT DISTINCT NAME FROM KEYED WHERE ID BETWEEN 10 AND 12 ORDER BY NAME", 3},
  };
  // One statement per text, executed again for each of its cases.
  std::vector<std::pair<std::string, MYSQL_STMT*>> prepared;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    MYSQL_STMT* statement = nullptr;
    for (const auto& [text, kept] : prepared) {
      if (text == c.statement) statement = kept;
    }
    if (statement == nullptr) {
      statement = Prepare(c.statement);
      ASSERT_NE(statement, nullptr);
      prepared.emplace_back(c.statement, statement);
    }
    std::vector<Slot> values(c.values.size());
    for (size_t k = 0; k < c.values.size(); ++k) {
      if (c.values[k] == kNull) {
        values[k].SetNull(MYSQL_TYPE_LONG);
      } else {
        values[k].Set(MYSQL_TYPE_LONG, c.values[k]);
      }
    }
    EXPECT_EQ(Agree(statement, values, c.literal).size(), c.rows);
  }

  // Values sent as text or as other integer widths for an INT key compare
  // as the numbers they are.
  MYSQL_STMT* point = prepared.front().second;
  std::vector<Slot> text(1);
  text[0].SetText(MYSQL_TYPE_STRING, "42");
  EXPECT_EQ(Agree(point, text, "SELECT ID, NAME FROM KEYED WHERE ID = '42'"), (Rows{{"42", "n-42"}}));
  text[0].SetText(MYSQL_TYPE_STRING, "42abc");
  EXPECT_EQ(Agree(point, text, "SELECT ID, NAME FROM KEYED WHERE ID = '42abc'").size(), 1u);
  text[0].Set(MYSQL_TYPE_LONGLONG, int64_t{1} << 40);
  EXPECT_TRUE(Agree(point, text, "SELECT ID, NAME FROM KEYED WHERE ID = 1099511627776").empty());
  text[0].Set(MYSQL_TYPE_TINY, int8_t{-1}, true);  // 255 unsigned
  EXPECT_EQ(Agree(point, text, "SELECT ID, NAME FROM KEYED WHERE ID = 255"), (Rows{{"255", "n-255"}}));
  text[0].Set(MYSQL_TYPE_DOUBLE, 42.0);
  EXPECT_EQ(Agree(point, text, "SELECT ID, NAME FROM KEYED WHERE ID = 42e0").size(), 1u);
  text[0].Set(MYSQL_TYPE_DOUBLE, 42.5);
  EXPECT_TRUE(Agree(point, text, "SELECT ID, NAME FROM KEYED WHERE ID = 42.5").empty());
}

// Between two executions the table's keys, or the table itself, change:
// each execution reads what is there then, never what was there at
// prepare, and a table that is gone gives the text statement's error.
TEST_F(PreparedKeyedReads, SchemaChangesBetweenExecutionsAreSeen) {
  MYSQL_STMT* by_k = Prepare("SELECT ID, NAME FROM KEYED WHERE K = ? AND ID <= ? ORDER BY ID");
  ASSERT_NE(by_k, nullptr);
  MYSQL_STMT* by_id = Prepare("SELECT NAME FROM KEYED WHERE ID = ?");
  ASSERT_NE(by_id, nullptr);
  std::vector<Slot> pair(2);
  pair[0].Set(MYSQL_TYPE_LONG, int32_t{3});
  pair[1].Set(MYSQL_TYPE_LONG, int32_t{30});
  std::vector<Slot> one(1);
  one[0].Set(MYSQL_TYPE_LONG, int32_t{5});
  const std::string k_literal = "SELECT ID, NAME FROM KEYED WHERE K = 3 AND ID <= 30 ORDER BY ID";
  const std::string id_literal = "SELECT NAME FROM KEYED WHERE ID = 5";
  const Rows by_k_rows = Rows{{"3", "n-3"}, {"13", "n-13"}, {"23", "n-23"}};
  EXPECT_EQ(Agree(by_k, pair, k_literal), by_k_rows);
  EXPECT_EQ(Agree(by_id, one, id_literal), (Rows{{"n-5"}}));

  struct Change {
    const char* statement;
    Rows by_k;
  };
  const Change changes[] = {
      {"DROP INDEX K_1 ON KEYED", by_k_rows},
      {"CREATE INDEX K_2 ON KEYED(K, ID)", by_k_rows},
      {"ALTER TABLE KEYED DROP INDEX K_2", by_k_rows},
      // Every column moves one place on: a plan kept from before would
      // read the wrong ones.
      {"ALTER TABLE KEYED ADD COLUMN X INT FIRST", by_k_rows},
      {"UPDATE KEYED SET K = 3 WHERE ID = 1", Rows{{"1", "n-1"}, {"3", "n-3"}, {"13", "n-13"}, {"23", "n-23"}}},
  };
  unsigned error = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.statement);
    (void)Query(change.statement, &error);
    ASSERT_EQ(error, 0u) << mysql_error(client_);
    EXPECT_EQ(Agree(by_k, pair, k_literal), change.by_k);
    EXPECT_EQ(Agree(by_id, one, id_literal), (Rows{{"n-5"}}));
  }

  // The table gone: the error of the text statement, for each execution.
  (void)Query("DROP TABLE KEYED", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    (void)Execute(by_id, one, &error);
    EXPECT_EQ(error, 1146u) << mysql_stmt_error(by_id);
    unsigned text_error = 0;
    (void)Query(id_literal, &text_error);
    EXPECT_EQ(error, text_error);
  }
  // Made again with its columns in another order and other names in its
  // rows: the statements read the new table.
  ASSERT_NO_FATAL_FAILURE(MakeTable("NAME VARCHAR(20), K INT, ID INT PRIMARY KEY", 1000));
  EXPECT_EQ(Agree(by_id, one, id_literal), (Rows{{"n-1005"}}));
  EXPECT_EQ(Agree(by_k, pair, k_literal), (Rows{{"3", "n-1003"}, {"13", "n-1013"}, {"23", "n-1023"}}));
  // Without the key column the statement can no longer run.
  (void)Query("DROP TABLE KEYED", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  (void)Query("CREATE TABLE KEYED (ID INT PRIMARY KEY, NAME VARCHAR(20))", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  unsigned text_error = 0;
  (void)Query(k_literal, &text_error);
  EXPECT_NE(text_error, 0u);
  (void)Execute(by_k, pair, &error);
  EXPECT_EQ(error, text_error) << mysql_stmt_error(by_k);
  EXPECT_TRUE(Agree(by_id, one, id_literal).empty());
}

// A statement executed again runs the plan its first execution made while
// nothing that plan read has changed: another session's GRANT and REVOKE
// and the session's own row limit take effect at the next execution, as
// they do for the same text.
TEST_F(PreparedKeyedReads, RightsAndTheRowLimitReachAStatementExecutedAgain) {
  unsigned error = 0;
  const Rows database = Query("SELECT DATABASE()", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  const std::string name = database.empty() || database[0][0] == "NULL" ? "" : database[0][0];
  for (const char* statement : {"CREATE USER 'reader'@'%' IDENTIFIED BY 'r1'", "GRANT SELECT ON *.* TO 'reader'@'%'"}) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  MYSQL* reader = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(reader, "127.0.0.1", "reader", "r1", name.empty() ? nullptr : name.c_str(), port_,
                               nullptr, 0),
            nullptr)
      << mysql_error(reader);
  const std::string text = "SELECT NAME FROM KEYED WHERE ID = ?";
  MYSQL_STMT* by_id = mysql_stmt_init(reader);
  ASSERT_EQ(mysql_stmt_prepare(by_id, text.c_str(), static_cast<unsigned long>(text.size())), 0)
      << mysql_stmt_error(by_id);
  std::vector<Slot> one(1);
  const auto read = [&](int32_t id) {
    one[0].Set(MYSQL_TYPE_LONG, id);
    return Execute(by_id, one, &error);
  };
  for (const int32_t id : {5, 6, 7}) {
    EXPECT_EQ(read(id), (Rows{{"n-" + std::to_string(id)}}));
    EXPECT_EQ(error, 0u) << mysql_stmt_error(by_id);
  }
  (void)Query("REVOKE SELECT ON *.* FROM 'reader'@'%'", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_TRUE(read(8).empty());
  EXPECT_EQ(error, 1142u) << mysql_stmt_error(by_id);
  (void)Query("GRANT SELECT ON *.* TO 'reader'@'%'", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(read(9), (Rows{{"n-9"}}));
  EXPECT_EQ(error, 0u) << mysql_stmt_error(by_id);
  mysql_stmt_close(by_id);
  mysql_close(reader);

  MYSQL_STMT* below = Prepare("SELECT ID FROM KEYED WHERE ID < ? ORDER BY ID");
  ASSERT_NE(below, nullptr);
  std::vector<Slot> bound(1);
  bound[0].Set(MYSQL_TYPE_LONG, int32_t{5});
  EXPECT_EQ(Agree(below, bound, "SELECT ID FROM KEYED WHERE ID < 5 ORDER BY ID").size(), 4u);
  bound[0].Set(MYSQL_TYPE_LONG, int32_t{6});
  EXPECT_EQ(Agree(below, bound, "SELECT ID FROM KEYED WHERE ID < 6 ORDER BY ID").size(), 5u);
  (void)Query("SET SESSION sql_select_limit = 2", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(Agree(below, bound, "SELECT ID FROM KEYED WHERE ID < 6 ORDER BY ID"), (Rows{{"1"}, {"2"}}));
  (void)Query("SET SESSION sql_select_limit = DEFAULT", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(Agree(below, bound, "SELECT ID FROM KEYED WHERE ID < 6 ORDER BY ID").size(), 5u);
}

// Patterns, lists and outside ranges of markers read through the keys
// (the plan is made once, without the values) and answer as the same
// statement with the values written in as literals, for every value: NULLs,
// empty texts, patterns starting with a wildcard, escapes, bounds that
// cross, equal items.
class PreparedKeyPlans : public PreparedKeyedReads {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PreparedKeyedReads::SetUp());
    unsigned error = 0;
    std::string rows;
    const char* words[] = {"'ab'", "'abc'", "'abd'", "'a_c'", "'a%c'", "'AB'", "'b'", "''", "NULL", "'ab\\\\'",
                           "'xab'", "'a'", "'ab c'", "'ab\xC3\xA9'", "'ABC'"};
    const char* numbers[] = {"1", "2", "NULL", "3", "3", "4", "5", "0", "6", "7", "8", "9", "-1", "10", "2"};
    for (int k = 0; k < 15; ++k) {
      rows += std::string(rows.empty() ? "" : ", ") + "(" + std::to_string(k + 1) + ", " + words[k] + ", " +
              numbers[k] + ")";
    }
    for (int id = 100; id < 400; ++id) rows += ", (" + std::to_string(id) + ", 'f-" + std::to_string(id) + "', " +
                                               std::to_string(id) + ")";
    for (const std::string& statement :
         {std::string("CREATE TABLE WORDS (ID INT PRIMARY KEY, W VARCHAR(20), N INT)"),
          "INSERT INTO WORDS VALUES " + rows, std::string("CREATE INDEX W_1 ON WORDS(W)"),
          std::string("CREATE INDEX N_1 ON WORDS(N)")}) {
      (void)Query(statement, &error);
      ASSERT_EQ(error, 0u) << statement.substr(0, 80) << ": " << mysql_error(client_);
    }
  }

  // A value bound to a marker: a number, a text, or NULL.
  struct Value {
    enum Kind { kInt, kText, kNull } kind;
    int32_t number = 0;
    std::string text;
  };
  static Value I(int32_t n) { return Value{Value::kInt, n, {}}; }
  static Value T(std::string t) { return Value{Value::kText, 0, std::move(t)}; }
  static Value Null() { return Value{Value::kNull, 0, {}}; }

  // The value as an SQL literal of the same bytes.
  static std::string Literal(const Value& v) {
    if (v.kind == Value::kNull) return "NULL";
    if (v.kind == Value::kInt) return std::to_string(v.number);
    std::string quoted = "'";
    for (const char c : v.text) {
      if (c == '\'') quoted += "''";
      else if (c == '\\') quoted += "\\\\";
      else quoted += c;
    }
    return quoted + "'";
  }
  // `text` with each marker replaced by its value's literal.
  static std::string WithLiterals(const std::string& text, const std::vector<Value>& values) {
    std::string out;
    size_t next = 0;
    for (const char c : text) {
      if (c == '?' && next < values.size()) out += Literal(values[next++]);
      else out += c;
    }
    return out;
  }

  // Runs `statement` once for each value set, on one prepared statement,
  // against its literal form.
  void EveryValueSetAgrees(const std::string& statement, const std::vector<std::vector<Value>>& value_sets) {
    MYSQL_STMT* prepared = Prepare(statement);
    ASSERT_NE(prepared, nullptr);
    for (const std::vector<Value>& set : value_sets) {
      const std::string literal = WithLiterals(statement, set);
      SCOPED_TRACE(literal);
      std::vector<Slot> slots(set.size());
      for (size_t k = 0; k < set.size(); ++k) {
        if (set[k].kind == Value::kInt) slots[k].Set(MYSQL_TYPE_LONG, set[k].number);
        else if (set[k].kind == Value::kText) slots[k].SetText(MYSQL_TYPE_STRING, set[k].text);
        else slots[k].SetNull(MYSQL_TYPE_STRING);
      }
      (void)Agree(prepared, slots, literal);
    }
  }

  // The access EXPLAIN shows for the prepared statement: its type and key.
  std::pair<std::string, std::string> AccessOf(const std::string& statement, const std::vector<Value>& values) {
    MYSQL_STMT* explain = Prepare("EXPLAIN " + statement);
    if (explain == nullptr) return {};
    std::vector<Slot> slots(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
      if (values[k].kind == Value::kInt) slots[k].Set(MYSQL_TYPE_LONG, values[k].number);
      else slots[k].SetText(MYSQL_TYPE_STRING, values[k].text);
    }
    unsigned error = 0;
    const Rows rows = Execute(explain, slots, &error);
    EXPECT_EQ(error, 0u) << mysql_stmt_error(explain);
    if (rows.empty() || rows[0].size() < 7) return {};
    return {rows[0][4], rows[0][6]};
  }
};

TEST_F(PreparedKeyPlans, PatternsOfMarkersAnswerAsLiteralsForEveryValue) {
  const std::vector<std::vector<Value>> patterns = {
      {T("ab%")},  {T("AB%")},    {T("ab")},      {T("%b")},   {T("_b%")},    {T("a\\_c")}, {T("a\\%c")},
      {T("a%c")},  {T("a_c")},    {T("")},        {T("%")},    {Null()},      {T("ab\\\\")}, {T("ab\xC3\xA9%")},
      {T("ab%c")}, {T("ab\\")},   {T("f-1%")},    {T("f-3_9")}, {I(5)},       {T("ab%")}};
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE W LIKE ? ORDER BY ID", patterns);
  EveryValueSetAgrees("SELECT COUNT(*) FROM WORDS WHERE W LIKE ?", patterns);
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE W LIKE ? AND ID < ? ORDER BY ID DESC",
                      {{T("ab%"), I(6)}, {T("%"), I(3)}, {Null(), I(400)}, {T("f-2%"), I(250)}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE W NOT LIKE ? AND ID < 20 ORDER BY ID", {{T("ab%")}, {T("%")}});
  // Without backslash escapes a pattern that is no literal reads a
  // backslash as a plain character: the range its start bounds holds every
  // row the row check passes, as a read of the whole table finds them.
  unsigned error = 0;
  (void)Query("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  MYSQL_STMT* keyed = Prepare("SELECT ID FROM WORDS WHERE W LIKE ? ORDER BY ID");
  MYSQL_STMT* scanned = Prepare("SELECT ID FROM WORDS IGNORE INDEX (W_1) WHERE W LIKE ? ORDER BY ID");
  ASSERT_NE(keyed, nullptr);
  ASSERT_NE(scanned, nullptr);
  for (const char* pattern : {"a\\_c", "ab\\", "ab\\%", "ab%", "a\\%"}) {
    SCOPED_TRACE(pattern);
    std::vector<Slot> value(1);
    value[0].SetText(MYSQL_TYPE_STRING, pattern);
    unsigned keyed_error = 0;
    const Rows by_key = Execute(keyed, value, &keyed_error);
    EXPECT_EQ(by_key, Execute(scanned, value, &error));
    EXPECT_EQ(keyed_error, 0u);
    EXPECT_EQ(error, 0u);
  }
  (void)Query("SET SESSION sql_mode = DEFAULT", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(AccessOf("SELECT ID FROM WORDS WHERE W LIKE ?", {T("ab%")}), std::make_pair(std::string("range"),
                                                                                        std::string("W_1")));
}

TEST_F(PreparedKeyPlans, ListsAndAlternativesOfMarkersAnswerAsLiteralsForEveryValue) {
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE N IN (?, ?, ?) ORDER BY ID",
                      {{I(1), I(3), I(3)}, {Null(), I(2), Null()}, {Null(), Null(), Null()}, {I(999), I(-1), I(0)},
                       {T("3"), T("02"), T("abc")}, {I(390), I(3), I(1)}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE W IN (?, ?) ORDER BY ID",
                      {{T("ab"), T("AB")}, {T("abc"), Null()}, {T(""), T("b")}, {T("ab "), T("f-200")}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE ID IN (?, ?, 7) ORDER BY ID DESC",
                      {{I(1), I(1)}, {Null(), I(3)}, {I(7), I(399)}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE N = ? OR N = ? ORDER BY ID",
                      {{I(1), I(3)}, {I(3), I(3)}, {Null(), I(5)}, {I(2), Null()}, {T("4"), T("x")}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE ID = ? OR ID > ? ORDER BY ID",
                      {{I(5), I(390)}, {I(395), I(390)}, {Null(), I(398)}, {I(1), Null()}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE W = ? OR W LIKE ? ORDER BY ID",
                      {{T("b"), T("ab%")}, {T("ab"), T("ab%")}, {Null(), T("%c")}});
  EveryValueSetAgrees("SELECT COUNT(*), SUM(N) FROM WORDS WHERE N IN (?, ?) OR ID = ?",
                      {{I(1), I(2), I(2)}, {I(300), I(300), I(300)}});
  for (const char* statement : {"SELECT ID FROM WORDS WHERE N IN (?, ?, ?)",
                                "SELECT ID FROM WORDS WHERE N = ? OR N = ? OR N = ?"}) {
    EXPECT_EQ(AccessOf(statement, {I(1), I(2), I(3)}).second, "N_1") << statement;
  }
}

TEST_F(PreparedKeyPlans, OutsideRangesOfMarkersAnswerAsLiteralsForEveryValue) {
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE N NOT BETWEEN ? AND ? ORDER BY ID",
                      {{I(2), I(390)}, {I(390), I(2)}, {Null(), I(3)}, {I(3), Null()}, {Null(), Null()},
                       {I(-5), I(400)}, {I(5), I(5)}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE ID NOT BETWEEN ? AND 390 ORDER BY ID DESC", {{I(5)}, {I(395)}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE N BETWEEN ? AND ? ORDER BY ID",
                      {{I(5), I(2)}, {I(2), I(5)}, {T("2"), T("4.5")}});
  EveryValueSetAgrees("SELECT ID FROM WORDS WHERE W NOT BETWEEN ? AND ? AND ID < 100 ORDER BY ID",
                      {{T("ab"), T("abd")}, {T("b"), T("a")}, {T(""), Null()}});
  EXPECT_EQ(AccessOf("SELECT ID FROM WORDS WHERE ID NOT BETWEEN ? AND ?", {I(10), I(390)}).second, "PRIMARY");
}

// A join whose inner table is bound by a pattern from the outer row finds
// the rows the pattern holds, as a full scan of the inner table does.
TEST_F(PreparedKeyPlans, PatternsFromOuterRowsBoundTheInnerKey) {
  unsigned error = 0;
  for (const char* statement : {"CREATE TABLE PATS (ID INT PRIMARY KEY, PAT VARCHAR(20))",
                                "INSERT INTO PATS VALUES (1, 'ab%'), (2, '%c'), (3, 'a\\\\_c'), (4, NULL), (5, 'f-39%')"}) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  const Rows indexed =
      Query("SELECT P.ID, W.ID FROM PATS P JOIN WORDS W ON W.W LIKE P.PAT ORDER BY P.ID, W.ID", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  const Rows scanned = Query(
      "SELECT P.ID, W.ID FROM PATS P JOIN WORDS W IGNORE INDEX (W_1) ON W.W LIKE P.PAT ORDER BY P.ID, W.ID", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(indexed, scanned);
  EXPECT_EQ(indexed.size(), 24u);
}

// Keys on JSON paths serve markers as they serve literals: a text marker
// reads a text key, a whole-number marker an INT or BIGINT key, any number
// a NUMBER key. One prepared statement runs again with other values and
// types, and each execution answers for its own values (a BIGINT key holds
// no number above 2^63 - 1, which an unsigned marker can name; an INT key
// no fraction).
TEST_F(PreparedKeyPlans, KeysOnJsonPathsServeMarkers) {
  unsigned error = 0;
  for (const char* statement :
       {R"(CREATE TABLE P (id INT PRIMARY KEY, KEY tag ($."tag"), KEY n ($."n" (INT)), KEY b ($."b" (BIGINT)), )"
        R"(KEY d ($."d" (NUMBER))))",
        R"(INSERT INTO P (id, $JSON) VALUES (1, '{"tag":"x","n":2,"b":2,"d":1.5}'), )"
        R"((2, '{"tag":"X","n":2.0,"b":9223372036854775808,"d":2}'), (3, '{"tag":"2","n":"2","b":-3,"d":2.5}'), )"
        R"((4, '{"tag":2,"n":3,"b":9223372036854775807,"d":"2"}'), (5, NULL))"}) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  const auto integer = [](int32_t v) {
    Slot slot;
    slot.Set(MYSQL_TYPE_LONG, v);
    return slot;
  };
  const auto wide = [](int64_t v, bool is_unsigned = false) {
    Slot slot;
    slot.Set(MYSQL_TYPE_LONGLONG, v, is_unsigned);
    return slot;
  };
  const auto real = [](double v) {
    Slot slot;
    slot.Set(MYSQL_TYPE_DOUBLE, v);
    return slot;
  };
  const auto text = [](const char* v) {
    Slot slot;
    slot.SetText(MYSQL_TYPE_STRING, v);
    return slot;
  };
  Slot null;
  null.SetNull(MYSQL_TYPE_STRING);
  const struct {
    const char* path;
    std::vector<std::pair<Slot, Rows>> runs;  // in order, on one prepared statement
  } cases[] = {
      {R"($."tag")",
       {{text("x"), {{"1"}}}, {text("X"), {{"2"}}}, {text("2"), {{"3"}}}, {integer(2), {{"4"}}}, {null, {}}}},
      {R"($."n")",
       {{integer(2), {{"1"}, {"2"}}}, {integer(3), {{"4"}}}, {text("2"), {{"3"}}}, {real(2.0), {{"1"}, {"2"}}},
        {real(2.5), {}}, {wide(3), {{"4"}}}, {wide(2), {{"1"}, {"2"}}}, {null, {}}}},
      {R"($."b")",
       {{wide(2), {{"1"}}}, {wide(-3), {{"3"}}}, {wide(static_cast<int64_t>(9223372036854775808ULL), true), {{"2"}}},
        {wide(9223372036854775807LL), {{"4"}}}, {integer(2), {{"1"}}}}},
      {R"($."d")",
       {{real(1.5), {{"1"}}}, {integer(2), {{"2"}}}, {real(2.5), {{"3"}}}, {text("2"), {{"4"}}}, {wide(2), {{"2"}}}}},
  };
  for (const auto& c : cases) {
    const std::string statement = std::string("SELECT id FROM P WHERE ") + c.path + " = ? ORDER BY id";
    MYSQL_STMT* prepared = Prepare(statement);
    ASSERT_NE(prepared, nullptr);
    for (size_t k = 0; k < c.runs.size(); ++k) {
      std::vector<Slot> values = {c.runs[k].first};
      EXPECT_EQ(Execute(prepared, values, &error), c.runs[k].second) << statement << " run " << k;
      EXPECT_EQ(error, 0u) << statement << " run " << k << ": " << mysql_stmt_error(prepared);
    }
  }
  // The keys the markers read by, as EXPLAIN shows them.
  EXPECT_EQ(AccessOf(R"(SELECT id FROM P WHERE $."tag" = ?)", {T("x")}).second, "tag");
  EXPECT_EQ(AccessOf(R"(SELECT id FROM P WHERE $."n" = ?)", {I(2)}).second, "n");
  EXPECT_EQ(AccessOf(R"(SELECT id FROM P WHERE $."b" = ?)", {I(2)}).second, "b");
  EXPECT_EQ(AccessOf(R"(SELECT id FROM P WHERE $."d" = ?)", {I(2)}).second, "d");
  // A marker of another kind than the key's reads the rows instead.
  EXPECT_EQ(AccessOf(R"(SELECT id FROM P WHERE $."n" = ?)", {T("2")}).second, "NULL");
  EXPECT_EQ(AccessOf(R"(SELECT id FROM P WHERE $."tag" = ?)", {I(2)}).second, "NULL");
}

// SQL PREPARE / EXECUTE / DEALLOCATE, as scripts and stored procedures'
// callers send them: the text comes from a literal or a user variable,
// values from user variables (also into INSERT and UPDATE), a variable's
// quote stays inside the value, and a removed or unknown name is refused
// as MySQL refuses it.
TEST_F(PreparedStatements, SqlPrepareTakesItsValuesFromUserVariables) {
  unsigned error = 0;
  for (const char* text : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                           "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M",
                           "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))",
                           "INSERT INTO t VALUES (1, 'a'), (2, 'b')", "SET @id = 3, @v = 'c'",
                           "INSERT INTO t VALUES (@id, @v)", "UPDATE t SET v = CONCAT(@v, @v) WHERE id = @id - 1",
                           "PREPARE ins FROM 'INSERT INTO t VALUES (?, ?)'", "SET @id = 4, @v = 'x'' OR ''1''=''1'",
                           "EXECUTE ins USING @id, @v", "SET @q = 'SELECT v FROM t WHERE id = ? OR v = ?'",
                           "PREPARE sel FROM @q"}) {
    Query(text, &error);
    ASSERT_EQ(error, 0u) << text << ": " << mysql_error(client_);
  }
  EXPECT_EQ(Query("SELECT id, v FROM t ORDER BY id", &error),
            (Rows{{"1", "a"}, {"2", "cc"}, {"3", "c"}, {"4", "x' OR '1'='1"}}));
  Query("SET @a = 1, @b = 'c'", &error);
  EXPECT_EQ(Query("EXECUTE sel USING @a, @b", &error), (Rows{{"a"}, {"c"}}));
  Query("SET @a = 2", &error);
  EXPECT_EQ(Query("EXECUTE sel USING @a, @b", &error), (Rows{{"cc"}, {"c"}}));  // new values each time
  struct Refusal {
    const char* text;
    unsigned number;
  };
  for (const Refusal& r : {Refusal{"EXECUTE sel USING @a", 1210}, Refusal{"EXECUTE sel", 1210},
                           Refusal{"EXECUTE nosuch USING @a", 1243}, Refusal{"DEALLOCATE PREPARE nosuch", 1243},
                           Refusal{"DEALLOCATE PREPARE sel", 0}, Refusal{"EXECUTE sel USING @a, @b", 1243},
                           Refusal{"DROP PREPARE ins", 0}, Refusal{"DROP PREPARE ins", 1243}}) {
    Query(r.text, &error);
    EXPECT_EQ(error, r.number) << r.text;
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM t", &error), (Rows{{"4"}}));
}

// A multi-row INSERT of markers: row r, column c takes r * columns + c.
std::string MarkerRowsInsert(const std::string& table, int columns, int rows) {
  std::string text = "INSERT INTO " + table + " VALUES ";
  for (int r = 0; r < rows; ++r) {
    text += r == 0 ? "(" : ",(";
    for (int c = 0; c < columns; ++c) text += c == 0 ? "?" : ",?";
    text += ")";
  }
  return text;
}

// The values are stored beside the parsed statement: for some sizes the
// parse left too little room for them and the execution answered "Failed
// to allocate memory". Sizes inside and beside those windows, through both
// kinds of EXECUTE, insert every row.
TEST_F(PreparedStatements, ManyRowsOfMarkersInsertEveryRowAtEverySize) {
  unsigned error = 0;
  for (const char* text : {"ALTER SYSTEM ADD TABLEFILE 'tables.dbf' TABLESPACE 'Tables' 64M",
                           "ALTER SYSTEM ADD INDEXFILE 'keys.dbf' TABLESPACE 'Keys' 64M"}) {
    Query(text, &error);
    ASSERT_EQ(error, 0u) << text << ": " << mysql_error(client_);
  }
  struct Size {
    int columns;
    int rows;
    bool by_sql;  // PREPARE ... EXECUTE USING user variables
  };
  int number = 0;
  for (const Size& size : {Size{3, 77, false}, Size{3, 80, false}, Size{3, 101, false}, Size{2, 120, false},
                           Size{6, 48, false}, Size{3, 4500, false}, Size{3, 80, true}, Size{6, 48, true}}) {
    const std::string table = "many_" + std::to_string(++number);
    const std::string where = std::to_string(size.columns) + " columns, " + std::to_string(size.rows) + " rows" +
                              (size.by_sql ? " by SQL" : "");
    std::string create = "CREATE TABLE " + table + " (c0 INT";
    for (int c = 1; c < size.columns; ++c) create += ", c" + std::to_string(c) + " INT";
    Query(create + ")", &error);
    ASSERT_EQ(error, 0u) << where << ": " << mysql_error(client_);
    const std::string insert = MarkerRowsInsert(table, size.columns, size.rows);
    const int count = size.columns * size.rows;
    if (size.by_sql) {
      std::string set = "SET @v0 = 0";
      std::string names = "@v0";
      for (int k = 1; k < count; ++k) {
        set += ", @v" + std::to_string(k) + " = " + std::to_string(k);
        names += ", @v" + std::to_string(k);
      }
      for (const std::string& text : {"PREPARE many FROM '" + insert + "'", set, "EXECUTE many USING " + names}) {
        Query(text, &error);
        ASSERT_EQ(error, 0u) << where << ": " << mysql_error(client_);
      }
      EXPECT_EQ(mysql_affected_rows(client_), static_cast<my_ulonglong>(size.rows)) << where;
    } else {
      MYSQL_STMT* statement = Prepare(insert);
      ASSERT_NE(statement, nullptr) << where;
      std::vector<Slot> values(static_cast<size_t>(count));
      for (int k = 0; k < count; ++k) values[static_cast<size_t>(k)].Set(MYSQL_TYPE_LONG, int32_t{k});
      EXPECT_TRUE(Execute(statement, values, &error).empty()) << where;
      ASSERT_EQ(error, 0u) << where << ": " << mysql_stmt_error(statement);
      EXPECT_EQ(mysql_stmt_affected_rows(statement), static_cast<my_ulonglong>(size.rows)) << where;
    }
    Rows expected;
    for (int r = 0; r < size.rows; ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < size.columns; ++c) row.push_back(std::to_string(r * size.columns + c));
      expected.push_back(row);
    }
    EXPECT_EQ(Query("SELECT * FROM " + table + " ORDER BY c0", &error), expected) << where;
  }
}


// A prepared UPDATE or DELETE on KEYED against its text form on TWIN, a
// copy of KEYED in rows, keys and every change made to it: each execution
// must answer as the text does (error, affected rows, warnings, the OK's
// text) and leave both tables alike, through the kept plan or a new bind.
class PreparedKeyedChanges : public PreparedKeyPlans {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PreparedKeyPlans::SetUp());
    Both({"CREATE TABLE TWIN (ID INT PRIMARY KEY, K INT, NAME VARCHAR(20))"});
    unsigned error = 0;
    (void)Query("INSERT INTO TWIN SELECT ID, K, NAME FROM KEYED", &error);
    ASSERT_EQ(error, 0u) << mysql_error(client_);
    Both({"CREATE INDEX K_1T ON TWIN(K)"});
  }

  // `text` naming `table` where it names KEYED.
  static std::string On(const std::string& text, const std::string& table) {
    std::string out = text;
    for (size_t at = out.find("KEYED"); at != std::string::npos; at = out.find("KEYED", at + table.size())) {
      out.replace(at, 5, table);
    }
    return out;
  }
  // Each statement of `statements` run as text, on TWIN where it names it
  // (by KEYED) and then on KEYED.
  void Both(const std::vector<std::string>& statements) {
    for (const std::string& statement : statements) {
      for (const char* table : {"TWIN", "KEYED"}) {
        const std::string text = On(statement, table);
        if (text == statement && std::string(table) == "TWIN") continue;  // names neither
        unsigned error = 0;
        (void)Query(text, &error);
        ASSERT_EQ(error, 0u) << text << ": " << mysql_error(client_);
      }
    }
  }

  struct Outcome {
    unsigned error = 0;
    uint64_t affected = 0;
    unsigned warnings = 0;
    uint64_t insert_id = 0;
    std::string info;
    bool operator==(const Outcome&) const = default;
  };
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "error " << o.error << ", affected " << o.affected << ", warnings " << o.warnings
               << ", insert id " << o.insert_id << ", info '" << o.info << "'";
  }
  // The outcome of the statement just run on client_: its error, else its
  // counts (`affected` and `insert_id` as the prepared or text form says
  // them) and the session's warnings and OK text.
  Outcome Told(unsigned error, uint64_t affected, uint64_t insert_id) {
    Outcome o;
    o.error = error;
    if (error != 0) return o;
    o.affected = affected;
    o.insert_id = insert_id;
    o.warnings = mysql_warning_count(client_);
    const char* info = mysql_info(client_);
    o.info = info != nullptr ? info : "";
    return o;
  }

  // One execution of `prepared` (its text `text`) with `values` on KEYED,
  // the text form with the same values on TWIN: the same outcome and the
  // same rows after.
  Outcome Change(MYSQL_STMT* prepared, const std::string& text, const std::vector<Value>& values) {
    const std::string literal = On(WithLiterals(text, values), "TWIN");
    SCOPED_TRACE(literal);
    std::vector<Slot> slots(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
      if (values[k].kind == Value::kInt) slots[k].Set(MYSQL_TYPE_LONG, values[k].number);
      else if (values[k].kind == Value::kText) slots[k].SetText(MYSQL_TYPE_STRING, values[k].text);
      else slots[k].SetNull(MYSQL_TYPE_STRING);
    }
    unsigned error = 0;
    (void)Execute(prepared, slots, &error);
    const Outcome kept = Told(error, mysql_stmt_affected_rows(prepared), mysql_stmt_insert_id(prepared));
    (void)Query(literal, &error);
    const Outcome told = Told(error, mysql_affected_rows(client_), mysql_insert_id(client_));
    EXPECT_EQ(kept, told) << mysql_stmt_error(prepared);
    ExpectAlike();
    return kept;
  }

  // Both tables hold the same rows, read whole and through the key on K.
  void ExpectAlike() {
    for (const char* read : {"SELECT * FROM KEYED ORDER BY ID", "SELECT ID, K FROM KEYED WHERE K = 3 ORDER BY ID"}) {
      unsigned error = 0;
      unsigned twin_error = 0;
      const Rows rows = Query(read, &error);
      const Rows twin = Query(On(read, "TWIN"), &twin_error);
      EXPECT_EQ(error, twin_error) << read;
      EXPECT_EQ(rows, twin) << read;
    }
  }
};

// Executions of one prepared change after another, each with its own
// values (texts of every length, numbers, values the column refuses or
// converts, rows that are not there or are there already): the kept plan
// answers as a new bind.
TEST_F(PreparedKeyedChanges, EachExecutionsValuesChangeWhatTheTextWould) {
  const std::string long_name(20, 'z');
  struct Case {
    std::string statement;
    std::vector<std::vector<Value>> value_sets;
  };
  const Case cases[] = {
      {"UPDATE KEYED SET NAME = ? WHERE ID = ?",
       {{T("a"), I(5)}, {T(""), I(6)}, {T(long_name), I(7)}, {T("x"), I(301)}, {T("a"), I(5)},
        {T(long_name + "!"), I(8)}, {T("n-9"), I(9)}, {T("\xC3\xA9t\xC3\xA9"), I(10)}, {Null(), I(11)},
        {T("b"), T("12")}, {T("c"), I(12)}}},
      {"UPDATE KEYED SET K = K + ? WHERE ID BETWEEN ? AND ?",
       {{I(1), I(20), I(29)}, {I(-1), I(25), I(34)}, {I(0), I(1), I(300)}, {I(7), I(40), I(30)}}},
      {"UPDATE KEYED SET K = ? WHERE K = ? AND ID < ?",
       {{I(3), I(4), I(100)}, {I(4), I(3), I(50)}, {T("12abc"), I(5), I(60)}, {I(2147483647), I(6), I(80)},
        {T("x"), I(7), I(300)}}},
      {"UPDATE KEYED SET NAME = ?, K = ? WHERE NAME = ?",
       {{T("m"), I(3), T("n-41")}, {T("q"), I(3), T("m")}, {T("r"), I(4), T("nobody")}}},
      {"DELETE FROM KEYED WHERE ID = ?", {{I(50)}, {I(50)}, {I(51)}, {T("52")}, {I(-1)}}},
      {"DELETE FROM KEYED WHERE K = ? AND ID > ? ORDER BY ID LIMIT 2", {{I(3), I(200)}, {I(3), I(200)}, {I(9), I(0)}}},
      {"INSERT INTO KEYED (ID, K, NAME) VALUES (?, ?, ?)",
       {{I(400), I(3), T("i-400")}, {I(400), I(3), T("again")}, {I(401), T("7"), T("")}, {T("402"), I(3), T(long_name)},
        {I(403), I(3), T(long_name + "!")}, {I(404), I(3), Null()}, {I(405), I(3), T("i-405")}}},
      {"INSERT INTO KEYED (ID, NAME) VALUES (?, ?)", {{I(406), T("no-k")}, {I(407), T("no-k")}, {I(406), T("x")}}},
      {"INSERT INTO KEYED (ID, K, NAME) VALUES (?, ?, ?), (?, ?, ?)",
       {{I(410), I(3), T("a"), I(411), I(3), T("b")}, {I(412), I(3), T("c"), I(410), I(3), T("d")},
        {I(413), I(4), T("e"), I(414), I(4), T("f")}}},
      {"INSERT INTO KEYED (ID, K, NAME) VALUES (?, ?, ?) ON DUPLICATE KEY UPDATE NAME = ?",
       {{I(420), I(3), T("a"), T("b")}, {I(420), I(3), T("a"), T("b")}, {I(420), I(3), T("a"), T("c")},
        {I(421), I(3), T("a"), T("b")}}},
      {"REPLACE INTO KEYED (ID, K, NAME) VALUES (?, ?, ?)",
       {{I(430), I(3), T("r")}, {I(430), I(4), T("s")}, {I(431), I(3), T("t")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    MYSQL_STMT* prepared = Prepare(c.statement);
    ASSERT_NE(prepared, nullptr);
    for (const std::vector<Value>& values : c.value_sets) (void)Change(prepared, c.statement, values);
  }
}

// Between two executions the table, its keys, the rights or the current
// database change: each execution changes what the text statement would
// then, a statement that could not run at first runs once it can, and one
// whose table is gone or lacks the column gives the text's error.
TEST_F(PreparedKeyedChanges, ChangesOfTheSchemaBetweenExecutionsAreSeen) {
  const std::string update = "UPDATE KEYED SET NAME = ? WHERE K = ? AND ID <= ?";
  const std::string remove = "DELETE FROM KEYED WHERE ID = ?";
  MYSQL_STMT* updating = Prepare(update);
  ASSERT_NE(updating, nullptr);
  MYSQL_STMT* removing = Prepare(remove);
  ASSERT_NE(removing, nullptr);
  int32_t next = 1;
  const auto both = [&](const std::string& name) {
    (void)Change(updating, update, {T(name), I(3), I(120)});
    (void)Change(updating, update, {T(name + "+"), I(4), I(60)});
    (void)Change(removing, remove, {I(next++)});
    (void)Change(removing, remove, {I(next++)});
  };
  both("first");
  const char* changes[] = {
      "CREATE INDEX KEYED_N ON KEYED(NAME)",  // the new key must get the rows' new names
      "CREATE INDEX KEYED_K2 ON KEYED(K, ID)",
      "DROP INDEX KEYED_N ON KEYED",
      "ALTER TABLE KEYED ADD COLUMN X INT FIRST",  // every column moves one place on
      "ALTER TABLE KEYED DROP COLUMN X",
      "ALTER TABLE KEYED MODIFY NAME VARCHAR(8)",  // a longer name is now refused
      "TRUNCATE TABLE KEYED",
      "INSERT INTO KEYED (ID, K, NAME) VALUES (40, 3, 'a'), (41, 4, 'b'), (42, 3, 'c'), (43, 4, 'd')",
  };
  for (const char* change : changes) {
    SCOPED_TRACE(change);
    ASSERT_NO_FATAL_FAILURE(Both({change}));
    both("changed");
    unsigned error = 0;
    unsigned twin_error = 0;
    const std::string by_name = "SELECT ID FROM KEYED WHERE NAME = 'changed+' ORDER BY ID";
    EXPECT_EQ(Query(by_name, &error), Query(On(by_name, "TWIN"), &twin_error));
    EXPECT_EQ(error, twin_error);
  }
  // Gone: the text's error at every execution; made again with its columns
  // in another order and another key: the statements change the new table.
  ASSERT_NO_FATAL_FAILURE(Both({"DROP TABLE KEYED"}));
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(Change(updating, update, {T("gone"), I(3), I(120)}).error, 1146u);
    EXPECT_EQ(Change(removing, remove, {I(next++)}).error, 1146u);
  }
  ASSERT_NO_FATAL_FAILURE(Both({"CREATE TABLE KEYED (NAME VARCHAR(30), EXTRA INT DEFAULT 9, K INT, ID INT PRIMARY KEY)",
                                "INSERT INTO KEYED (ID, K, NAME) VALUES (1, 3, 'a'), (2, 3, 'b'), (3, 4, 'c'), "
                                "(60, 3, 'd'), (61, 4, 'e'), (62, 5, 'f')",
                                "CREATE INDEX KEYED_K3 ON KEYED(K)"}));
  next = 1;
  both("remade");
  // Without the assigned column the UPDATE is refused, as the text is; the
  // DELETE still runs.
  ASSERT_NO_FATAL_FAILURE(Both({"DROP TABLE KEYED", "CREATE TABLE KEYED (ID INT PRIMARY KEY, K INT)",
                                "INSERT INTO KEYED VALUES (60, 3), (61, 3)"}));
  EXPECT_EQ(Change(updating, update, {T("none"), I(3), I(120)}).error, 1054u);
  EXPECT_EQ(Change(removing, remove, {I(60)}).affected, 1u);
}

// Another session's REVOKE and GRANT reach the next execution, a
// statement refused at its first execution runs once the right is given,
// and the current database chooses the table an unqualified name reads at
// every execution.
TEST_F(PreparedKeyedChanges, TheDatabaseAndTheRightsOfEachExecutionDecide) {
  unsigned error = 0;
  const Rows database = Query("SELECT DATABASE()", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  const std::string home = database.empty() || database[0][0] == "NULL" ? "" : database[0][0];
  for (const char* statement : {"CREATE DATABASE OTHER", "CREATE TABLE OTHER.KEYED (ID INT PRIMARY KEY, NAME VARCHAR(20))",
                                "INSERT INTO OTHER.KEYED VALUES (1, 'o-1'), (2, 'o-2'), (3, 'o-3')",
                                "CREATE DATABASE EMPTY_ONE"}) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  // Another account, whose right to DELETE goes between the prepare and
  // the first execution.
  for (const char* statement : {"CREATE USER 'changer'@'%' IDENTIFIED BY 'c1'",
                                "GRANT SELECT, UPDATE, DELETE ON *.* TO 'changer'@'%'"}) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  MYSQL* changer = mysql_init(nullptr);
  ASSERT_NE(mysql_real_connect(changer, "127.0.0.1", "changer", "c1", home.empty() ? nullptr : home.c_str(), port_,
                               nullptr, 0),
            nullptr)
      << mysql_error(changer);
  const auto prepare = [&](const std::string& text) {
    MYSQL_STMT* statement = mysql_stmt_init(changer);
    EXPECT_EQ(mysql_stmt_prepare(statement, text.c_str(), static_cast<unsigned long>(text.size())), 0)
        << mysql_stmt_error(statement);
    return statement;
  };
  MYSQL_STMT* renaming = prepare("UPDATE KEYED SET NAME = ? WHERE ID = ?");
  MYSQL_STMT* removing = prepare("DELETE FROM KEYED WHERE ID = ?");
  (void)Query("REVOKE DELETE ON *.* FROM 'changer'@'%'", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  std::vector<Slot> values(2);
  std::vector<Slot> one(1);
  const auto rename = [&](int32_t id, const std::string& name) {
    values[0].SetText(MYSQL_TYPE_STRING, name);
    values[1].Set(MYSQL_TYPE_LONG, id);
    (void)Execute(renaming, values, &error);
    return error;
  };
  const auto remove = [&](int32_t id) {
    one[0].Set(MYSQL_TYPE_LONG, id);
    (void)Execute(removing, one, &error);
    return error;
  };
  const auto name_of = [&](int32_t id) {
    const Rows rows = Query("SELECT NAME FROM KEYED WHERE ID = " + std::to_string(id), &error);
    return rows.empty() ? std::string("(none)") : rows[0][0];
  };
  EXPECT_EQ(remove(70), 1142u) << mysql_stmt_error(removing);
  EXPECT_EQ(rename(70, "c-70"), 0u) << mysql_stmt_error(renaming);
  EXPECT_EQ(rename(71, "c-71"), 0u) << mysql_stmt_error(renaming);
  EXPECT_EQ(name_of(71), "c-71");
  (void)Query("GRANT DELETE ON *.* TO 'changer'@'%'", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(remove(70), 0u) << mysql_stmt_error(removing);
  EXPECT_EQ(mysql_stmt_affected_rows(removing), 1u);
  EXPECT_EQ(name_of(70), "(none)");
  EXPECT_EQ(remove(72), 0u) << mysql_stmt_error(removing);
  EXPECT_EQ(name_of(72), "(none)");
  (void)Query("REVOKE UPDATE, DELETE ON *.* FROM 'changer'@'%'", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(rename(73, "c-73"), 1142u) << mysql_stmt_error(renaming);
  EXPECT_EQ(remove(73), 1142u) << mysql_stmt_error(removing);
  EXPECT_EQ(name_of(73), "n-73");
  (void)Query("GRANT UPDATE ON *.* TO 'changer'@'%'", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(rename(73, "c-73"), 0u) << mysql_stmt_error(renaming);
  EXPECT_EQ(name_of(73), "c-73");
  mysql_stmt_close(renaming);
  mysql_stmt_close(removing);
  mysql_close(changer);

  MYSQL_STMT* updating = Prepare("UPDATE KEYED SET NAME = ? WHERE ID = ?");
  ASSERT_NE(updating, nullptr);
  const auto update = [&](int32_t id, const std::string& name) {
    values[0].SetText(MYSQL_TYPE_STRING, name);
    values[1].Set(MYSQL_TYPE_LONG, id);
    (void)Execute(updating, values, &error);
    return error;
  };
  EXPECT_EQ(update(1, "home"), 0u) << mysql_stmt_error(updating);
  EXPECT_EQ(name_of(1), "home");
  (void)Query("USE OTHER", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(update(2, "other"), 0u) << mysql_stmt_error(updating);
  EXPECT_EQ(mysql_stmt_affected_rows(updating), 1u);
  EXPECT_EQ(Query("SELECT ID, NAME FROM OTHER.KEYED ORDER BY ID", &error),
            (Rows{{"1", "o-1"}, {"2", "other"}, {"3", "o-3"}}));
  (void)Query("USE EMPTY_ONE", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  EXPECT_EQ(update(3, "none"), 1146u) << mysql_stmt_error(updating);
  if (!home.empty()) {
    (void)Query("USE " + home, &error);
    ASSERT_EQ(error, 0u) << mysql_error(client_);
    EXPECT_EQ(update(2, "home-again"), 0u) << mysql_stmt_error(updating);
    EXPECT_EQ(name_of(2), "home-again");
  }
  EXPECT_EQ(Query("SELECT ID, NAME FROM OTHER.KEYED ORDER BY ID", &error),
            (Rows{{"1", "o-1"}, {"2", "other"}, {"3", "o-3"}}));
}

// An ON UPDATE time is the time of each execution, an AUTO_INCREMENT
// column left out takes a new number at each, and a DECIMAL of many digits
// arrives whole in every execution.
TEST_F(PreparedKeyedChanges, EachExecutionTakesItsOwnTimeAndWholeDecimals) {
  unsigned error = 0;
  for (const char* statement :
       {"CREATE TABLE STAMPED (ID INT PRIMARY KEY, NAME VARCHAR(10), "
        "TS TIMESTAMP DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP)",
        "INSERT INTO STAMPED (ID, NAME, TS) VALUES (1, 'a', '2001-01-01 00:00:00')"}) {
    (void)Query(statement, &error);
    ASSERT_EQ(error, 0u) << statement << ": " << mysql_error(client_);
  }
  MYSQL_STMT* naming = Prepare("UPDATE STAMPED SET NAME = ? WHERE ID = 1");
  ASSERT_NE(naming, nullptr);
  std::vector<Slot> one(1);
  const auto name = [&](const char* text) {
    one[0].SetText(MYSQL_TYPE_STRING, text);
    (void)Execute(naming, one, &error);
    EXPECT_EQ(error, 0u) << mysql_stmt_error(naming);
    const Rows rows = Query("SELECT TS FROM STAMPED WHERE ID = 1", &error);
    return rows.empty() ? std::string() : rows[0][0];
  };
  const std::string first = name("b");
  EXPECT_GT(first, "2020-01-01");
  // Until the server's clock has passed the first time (a state, however
  // long the machine takes to get there).
  bool passed = false;
  for (int wait = 0; wait < 6000 && !passed; ++wait) {
    const Rows rows = Query("SELECT NOW() > '" + first + "'", &error);
    passed = !rows.empty() && rows[0][0] == "1";
    if (!passed) (void)Query("DO SLEEP(0.05)", &error);
  }
  ASSERT_TRUE(passed);
  EXPECT_GT(name("c"), first);

  (void)Query("CREATE TABLE COUNTED (ID INT AUTO_INCREMENT PRIMARY KEY, NAME VARCHAR(10))", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  MYSQL_STMT* counting = Prepare("INSERT INTO COUNTED (NAME) VALUES (?)");
  ASSERT_NE(counting, nullptr);
  for (const uint64_t id : {1u, 2u, 3u}) {
    one[0].SetText(MYSQL_TYPE_STRING, "c-" + std::to_string(id));
    (void)Execute(counting, one, &error);
    EXPECT_EQ(error, 0u) << mysql_stmt_error(counting);
    EXPECT_EQ(mysql_stmt_insert_id(counting), id);
  }
  EXPECT_EQ(Query("SELECT ID, NAME FROM COUNTED ORDER BY ID", &error),
            (Rows{{"1", "c-1"}, {"2", "c-2"}, {"3", "c-3"}}));

  // (Not in STAMPED: a table with an ON UPDATE time binds each UPDATE.)
  (void)Query("CREATE TABLE PRICED (ID INT PRIMARY KEY, D DECIMAL(36, 5))", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  (void)Query("INSERT INTO PRICED VALUES (1, 0)", &error);
  ASSERT_EQ(error, 0u) << mysql_error(client_);
  MYSQL_STMT* pricing = Prepare("UPDATE PRICED SET D = ? WHERE ID = ?");
  ASSERT_NE(pricing, nullptr);
  std::vector<Slot> two(2);
  for (const char* digits : {"123456789012345678901234567890.12345", "-98765432109876543210987654321.54321",
                             "1.5", "9999999999999999999999999999999.99999"}) {
    SCOPED_TRACE(digits);
    two[0].SetText(MYSQL_TYPE_NEWDECIMAL, digits);
    two[1].Set(MYSQL_TYPE_LONG, int32_t{1});
    (void)Execute(pricing, two, &error);
    EXPECT_EQ(error, 0u) << mysql_stmt_error(pricing);
    EXPECT_EQ(Query("SELECT D FROM PRICED WHERE ID = 1", &error),
              (Rows{{std::string(digits) == "1.5" ? "1.50000" : digits}}));
  }
}

}  // namespace
}  // namespace trelun::e2e
