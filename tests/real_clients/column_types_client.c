/* A client program as an application writes one, over libmariadb alone:
 * it connects (utf8mb4), creates a database and a table of the usual column
 * types, and reads results with mysql_store_result, printing each column's
 * definition and each value (NULL apart from '') so that the caller can
 * compare the whole text.
 *   column_types_client PORT PASSWORD           the table's definitions and
 *                                               one row of literals
 *   column_types_client PORT PASSWORD rows      the same, then rows written
 *                                               with INSERT and read back
 * Exit status 0, or 1 after a line "error ERRNO MESSAGE" on stdout. */
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static MYSQL* connection;

static int Fail(const char* what) {
  printf("error %u %s (%s)\n", mysql_errno(connection), mysql_error(connection), what);
  return 1;
}

static const char* TypeName(enum enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_LONG: return "INT";
    case MYSQL_TYPE_LONGLONG: return "BIGINT";
    case MYSQL_TYPE_NEWDECIMAL: return "DECIMAL";
    case MYSQL_TYPE_DOUBLE: return "DOUBLE";
    case MYSQL_TYPE_VAR_STRING: return "VARCHAR";
    case MYSQL_TYPE_STRING: return "CHAR";
    case MYSQL_TYPE_DATE: return "DATE";
    case MYSQL_TYPE_DATETIME: return "DATETIME";
    case MYSQL_TYPE_TIME: return "TIME";
    case MYSQL_TYPE_BLOB: return "BLOB";
    case MYSQL_TYPE_NULL: return "NULL";
    default: return "OTHER";
  }
}

/* Runs one statement that returns no rows. */
static int Run(const char* sql) {
  return mysql_query(connection, sql) != 0 ? Fail(sql) : 0;
}

/* Runs a query and prints its column definitions, then its rows: each
 * value as [text] with its length, NULL as NULL. */
static int Show(const char* sql) {
  MYSQL_RES* result;
  MYSQL_FIELD* fields;
  MYSQL_ROW row;
  unsigned count;
  unsigned i;
  if (mysql_query(connection, sql) != 0) return Fail(sql);
  result = mysql_store_result(connection);
  if (result == NULL) return Fail("store result");
  count = mysql_num_fields(result);
  fields = mysql_fetch_fields(result);
  printf("query %s\n", sql);
  for (i = 0; i < count; ++i) {
    printf("column %s %s%s%s\n", fields[i].name, TypeName(fields[i].type),
           (fields[i].flags & NOT_NULL_FLAG) != 0 ? " NOT NULL" : "",
           fields[i].charsetnr == 63 ? " binary" : "");
  }
  printf("rows %llu\n", (unsigned long long)mysql_num_rows(result));
  while ((row = mysql_fetch_row(result)) != NULL) {
    unsigned long* lengths = mysql_fetch_lengths(result);
    printf("row");
    for (i = 0; i < count; ++i) {
      if (row[i] == NULL) {
        printf(" NULL");
      } else {
        printf(" [%.*s]%lu", (int)lengths[i], row[i], lengths[i]);
      }
    }
    printf("\n");
  }
  mysql_free_result(result);
  return 0;
}

int main(int argc, char** argv) {
  const int with_rows = argc > 3 && strcmp(argv[3], "rows") == 0;
  if (argc < 3) {
    fprintf(stderr, "usage: column_types_client PORT PASSWORD [rows]\n");
    return 2;
  }
  connection = mysql_init(NULL);
  if (connection == NULL) return 1;
  mysql_options(connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(connection, "127.0.0.1", "root", argv[2], NULL, (unsigned)atoi(argv[1]), NULL, 0) == NULL) {
    return Fail("connect");
  }
  printf("charset %s\n", mysql_character_set_name(connection));
  if (Run("CREATE DATABASE typed") != 0 || mysql_select_db(connection, "typed") != 0) return Fail("use typed");
  if (Run("CREATE TABLE kinds (i INT PRIMARY KEY, b BIGINT, d DECIMAL(10,2), f DOUBLE, v VARCHAR(20), "
          "c CHAR(4), dt DATE, ts DATETIME, tm TIME, tx TEXT)") != 0) {
    return 1;
  }
  if (Show("SELECT * FROM kinds") != 0) return 1;
  if (Show("SELECT 7 AS i, 12345678901234 AS b, CAST(-3.25 AS DECIMAL(10,2)) AS d, 1.5e0 AS f, "
           "'中文字符' AS v, '' AS e, NULL AS n, DATE '2024-02-29' AS dt, "
           "TIMESTAMP '2024-02-29 23:59:58' AS ts, TIME '12:34:56' AS tm") != 0) {
    return 1;
  }
  if (with_rows) {
    if (Run("INSERT INTO kinds VALUES "
            "(1, 9223372036854775807, 12345678.99, -0.5, '中文字符', 'ab', '2024-02-29', '2024-02-29 23:59:58', "
            "'-838:59:59', '长文本 text'),"
            "(2, NULL, NULL, NULL, '', '', NULL, NULL, NULL, ''),"
            "(3, -1, -0.01, 1e300, NULL, NULL, '1000-01-01', '9999-12-31 23:59:59', '00:00:00', NULL)") != 0 ||
        Show("SELECT * FROM kinds ORDER BY i") != 0 ||
        Show("SELECT i FROM kinds WHERE v = ''") != 0 ||
        Show("SELECT i FROM kinds WHERE v IS NULL") != 0) {
      return 1;
    }
  }
  mysql_close(connection);
  printf("closed\n");
  return 0;
}
