/* Runs the same statements on two servers, each as text and as a prepared
 * statement with some literals bound as marks, and prints every difference
 * in rows, affected-row counts, error numbers and, after a write, the
 * contents of the tables.
 *   differential_client SUBJECT_PORT SUBJECT_PASSWORD REFERENCE_PORT REFERENCE_PASSWORD DATABASE < statements
 * Each input line is one of
 *   T name name:a,b ...      the tables to compare after a write (all
 *                            columns or the ones named)
 *   X sql                    setup: run as text on both, errors compared
 *   Q flags template         a statement, flags: o (the order of rows counts)
 *                            or u (it does not), w (a write: compare tables)
 * A template carries its literals to bind as {?K:value}, K one of
 *   L (INT), B (BIGINT), F (DOUBLE), S (string), M (DECIMAL), D (DATE),
 *   T (DATETIME), N (NULL, value empty).
 * The text form writes the literal in place; the prepared form writes a mark
 * and binds the value with the kind's libmariadb type.
 * Rows that agree under other column types of a prepared statement are
 * listed apart (---). Exit status 0 when nothing but types differed, 1
 * otherwise. */
#include <ctype.h>
#include <math.h>
#include <mysql.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Expand refuses a template with more than kMaxMarks marks, and a T line keeps at most its first
   kMaxTables names. kMaxLine is the size of main's read buffer, terminator included. */
enum { kMaxMarks = 64, kMaxLine = 1 << 16, kMaxTables = 16 };

/* One literal of a template, kept as its text (at most 255 bytes and a terminator). Expand writes
   the text form from it and BindMark the bound value, so both forms start from the same
   characters. */
typedef struct {
  char kind;
  char value[256];
} Mark;

/* What one server said to one statement. Both strings are on the heap and belong to the Answer
   until FreeAnswer. After an error, text holds the server's message and is_rows stays 0; affected
   counts only when there is neither an error nor rows. */
typedef struct {
  char* text;            /* the whole answer, one line per row, sorted or not */
  char* types;           /* column types, space separated */
  unsigned error;
  unsigned long long affected;
  int is_rows;
} Answer;

/* Index 0 is the server under test and index 1 the reference. server_names and the answer arrays
   in RunStatement use the same order. */
static MYSQL* servers[2];
static const char* server_names[2] = {"trelun", "reference"};
/* Each entry is stored as the T line gave it, "name" or "name:a,b"; TableContents splits it at the
   colon when it builds the SELECT. */
static char tables[kMaxTables][64];
static int table_count;
/* This count alone decides the exit status; type_differences is only printed in the summary. */
static long differences;
static long type_differences;
/* Besides feeding the summary, this tells main whether a Q statement has run yet: X lines are
   remembered for replay only while it is 0. */
static long statements;

/* A growable string. */
typedef struct {
  /* NULL until the first append. Functions that hand the string on therefore append "" when
     nothing was written, so that their callers get an empty string and not NULL. */
  char* data;
  size_t size;
  size_t capacity;
} Text;

/* Even a zero-length part allocates the buffer and leaves a terminated string, which the appends
   of "" rely on. */
static void Append(Text* text, const char* part, size_t length) {
  /* The extra byte is for the terminator. With size 250 and capacity 256, a part of 10 bytes needs
     261, so the capacity doubles to 512. */
  if (text->size + length + 1 > text->capacity) {
    size_t capacity = text->capacity ? text->capacity * 2 : 256;
    while (capacity < text->size + length + 1) capacity *= 2;
    text->data = realloc(text->data, capacity);
    text->capacity = capacity;
  }
  memcpy(text->data + text->size, part, length);
  text->size += length;
  /* The terminator is not counted in size, so the next append overwrites it. */
  text->data[text->size] = 0;
}

static void AppendString(Text* text, const char* part) { Append(text, part, strlen(part)); }

/* One value as compared: strings without trailing spaces and in lower case
 * (equal under the case-insensitive collation), doubles to 9 digits. */
static void AppendValue(Text* line, const char* value, size_t length, int is_float) {
  char buffer[64];
  if (value == NULL) {
    /* NULL must differ from an empty string. It cannot be mistaken for a string value of the same
       two characters either, since the loop below would turn that N into lower case. */
    AppendString(line, "\\N");
    return;
  }
  if (is_float) {
    char copy[64];
    /* strtod needs a terminated string and the value comes with a length, so it is copied first,
       cut to 63 bytes if longer. */
    size_t n = length < sizeof copy - 1 ? length : sizeof copy - 1;
    memcpy(copy, value, n);
    copy[n] = 0;
    double number = strtod(copy, NULL);
    if (number == 0) number = 0; /* -0 prints as 0 */
    /* Nine digits hide differences in the last bits: 0.30000000000000004 and 0.3 both print as
       0.3. */
    snprintf(buffer, sizeof buffer, "%.9g", number);
    AppendString(line, buffer);
    return;
  }
  while (length > 0 && value[length - 1] == ' ') --length;
  /* With the trailing spaces already dropped, 'Ab  ' and 'ab' give the same text. The cast matters
     because tolower is undefined for a negative char, which a UTF-8 byte can be. */
  for (size_t i = 0; i < length; ++i) {
    char c = (char)tolower((unsigned char)value[i]);
    /* A row must stay on one line: JoinRows ends each row with a newline and PrintMissing splits
       the text there. */
    if (c == '\n') c = ' ';
    Append(line, &c, 1);
  }
}

static int IsFloat(enum enum_field_types type) { return type == MYSQL_TYPE_DOUBLE || type == MYSQL_TYPE_FLOAT; }

/* qsort passes pointers to the array's elements, which are themselves char pointers, hence the
   double indirection. */
static int CompareLines(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

/* Joins the row lines, sorted when their order does not count. */
static char* JoinRows(char** rows, size_t count, int sort) {
  /* Takes over the array and each line in it and frees them all; the caller owns only the string
     returned. */
  Text all = {0};
  if (sort) qsort(rows, count, sizeof *rows, CompareLines);
  for (size_t i = 0; i < count; ++i) {
    AppendString(&all, rows[i]);
    AppendString(&all, "\n");
    free(rows[i]);
  }
  free(rows);
  /* No rows gives "", which SameAnswer can pass to strcmp. */
  if (all.data == NULL) AppendString(&all, "");
  return all.data;
}

/* Writes the numeric type codes in column order, so an INT and a VARCHAR column give "3 253". Two
   lists can then be compared as strings. */
static char* TypeList(MYSQL_FIELD* fields, unsigned count) {
  Text types = {0};
  char buffer[32];
  for (unsigned i = 0; i < count; ++i) {
    snprintf(buffer, sizeof buffer, "%s%d", i ? " " : "", (int)fields[i].type);
    AppendString(&types, buffer);
  }
  if (types.data == NULL) AppendString(&types, "");
  return types.data;
}

/* Runs the statement over the text protocol and fills the answer on every path, so FreeAnswer can
   follow whatever happened. A nonzero sort puts the rows in byte order, for statements whose row
   order does not count. */
static void TextAnswer(MYSQL* server, const char* sql, int sort, Answer* answer) {
  memset(answer, 0, sizeof *answer);
  if (mysql_query(server, sql) != 0) {
    answer->error = mysql_errno(server);
    answer->text = strdup(mysql_error(server));
    answer->types = strdup("");
    return;
  }
  MYSQL_RES* result = mysql_store_result(server);
  /* No result set means either a statement that returns no rows or a failure while reading them.
     mysql_errno tells the two apart, being 0 in the first case. */
  if (result == NULL) {
    answer->error = mysql_errno(server);
    answer->affected = mysql_affected_rows(server);
    answer->text = strdup(answer->error ? mysql_error(server) : "");
    answer->types = strdup("");
    return;
  }
  answer->is_rows = 1;
  unsigned columns = mysql_num_fields(result);
  MYSQL_FIELD* fields = mysql_fetch_fields(result);
  size_t count = 0, capacity = 16;
  char** rows = malloc(capacity * sizeof *rows);
  MYSQL_ROW row;
  while ((row = mysql_fetch_row(result)) != NULL) {
    unsigned long* lengths = mysql_fetch_lengths(result);
    Text line = {0};
    for (unsigned i = 0; i < columns; ++i) {
      if (i) AppendString(&line, "|");
      AppendValue(&line, row[i], lengths[i], IsFloat(fields[i].type));
    }
    if (line.data == NULL) AppendString(&line, "");
    if (count == capacity) rows = realloc(rows, (capacity *= 2) * sizeof *rows);
    rows[count++] = line.data;
  }
  /* The fields belong to the result, so the type list has to be built before mysql_free_result. */
  answer->types = TypeList(fields, columns);
  answer->text = JoinRows(rows, count, sort);
  mysql_free_result(result);
}

/* Reads a template into the statement's text form or its prepared form. */
static int Expand(const char* template, int prepared, Text* out, Mark* marks, int* mark_count) {
  *mark_count = 0;
  for (const char* p = template; *p;) {
    if (p[0] != '{' || p[1] != '?') {
      Append(out, p, 1);
      ++p;
      continue;
    }
    /* The mark ends at the first closing brace, so a value cannot contain one. The test for NULL
       comes first below because it also shows that p[3] may be read. */
    const char* end = strchr(p, '}');
    if (end == NULL || p[3] != ':' || *mark_count == kMaxMarks) return 0;
    Mark* mark = &marks[(*mark_count)++];
    mark->kind = p[2];
    /* In {?L:7} the kind is at p + 2, the value starts at p + 4 and the brace is at p + 5, so the
       length is 1. For "{?}:" the difference is negative and becomes a huge size_t, which the next
       test refuses. */
    size_t length = (size_t)(end - (p + 4));
    if (length >= sizeof mark->value) return 0;
    memcpy(mark->value, p + 4, length);
    mark->value[length] = 0;
    p = end + 1;
    if (prepared) {
      AppendString(out, "?");
      continue;
    }
    switch (mark->kind) {
      case 'N': AppendString(out, "NULL"); break;
      case 'F':
        AppendString(out, mark->value);
        /* An exponent makes the literal a DOUBLE and not an exact decimal, to match the type the
           prepared form binds: 1.5 becomes 1.5e0, while 1e300 stays as it is. */
        if (strchr(mark->value, 'e') == NULL) AppendString(out, "e0");
        break;
      case 'S': case 'D': case 'T':
        AppendString(out, "'");
        AppendString(out, mark->value);
        AppendString(out, "'");
        break;
      default: AppendString(out, mark->value);
    }
  }
  if (out->data == NULL) AppendString(out, "");
  return 1;
}

/* Storage for one bound parameter or one result column; the buffer_type of the matching MYSQL_BIND
   says which member is in use. */
typedef union {
  int32_t int32;
  long long int64;
  double real;
  MYSQL_TIME time;
} BoundValue;

/* The bind keeps pointers into the mark, the value and the length and copies none of them, so all
   three must stay in place until the statement has been executed. */
static void BindMark(const Mark* mark, MYSQL_BIND* bind, BoundValue* value, unsigned long* length) {
  memset(bind, 0, sizeof *bind);
  memset(value, 0, sizeof *value);
  switch (mark->kind) {
    case 'L': value->int32 = (int32_t)strtol(mark->value, NULL, 10);
      bind->buffer_type = MYSQL_TYPE_LONG; bind->buffer = &value->int32; break;
    case 'B': value->int64 = strtoll(mark->value, NULL, 10);
      bind->buffer_type = MYSQL_TYPE_LONGLONG; bind->buffer = &value->int64; break;
    case 'F': value->real = strtod(mark->value, NULL);
      bind->buffer_type = MYSQL_TYPE_DOUBLE; bind->buffer = &value->real; break;
    case 'D': case 'T': {
      MYSQL_TIME* t = &value->time;
      /* A date such as 2024-02-29 fills only the first three fields; the time fields keep the
         zeros from the memset above. */
      sscanf(mark->value, "%u-%u-%u %u:%u:%u", &t->year, &t->month, &t->day, &t->hour, &t->minute, &t->second);
      t->time_type = mark->kind == 'D' ? MYSQL_TIMESTAMP_DATE : MYSQL_TIMESTAMP_DATETIME;
      bind->buffer_type = mark->kind == 'D' ? MYSQL_TYPE_DATE : MYSQL_TYPE_DATETIME;
      bind->buffer = t;
      break;
    }
    case 'N': bind->buffer_type = MYSQL_TYPE_NULL; break;
    default: /* S and M travel as their text */
      *length = strlen(mark->value);
      bind->buffer_type = mark->kind == 'M' ? MYSQL_TYPE_NEWDECIMAL : MYSQL_TYPE_STRING;
      bind->buffer = (void*)mark->value;
      bind->buffer_length = *length;
      bind->length = length;
  }
}

/* One binary column value as text, in the form the text protocol gives it. */
static void FormatBinary(const MYSQL_FIELD* field, const MYSQL_BIND* bind, const BoundValue* value, Text* line) {
  char buffer[96];
  /* The switch is on the type PreparedRows asked the library to convert to, not on the column's
     own type, so a few cases cover all the integer, float and temporal columns. */
  switch (bind->buffer_type) {
    case MYSQL_TYPE_LONGLONG:
      /* Without the unsigned form, 18446744073709551615 would print as -1 and differ from the text
         protocol's answer. */
      if (bind->is_unsigned) snprintf(buffer, sizeof buffer, "%llu", (unsigned long long)value->int64);
      else snprintf(buffer, sizeof buffer, "%lld", value->int64);
      break;
    case MYSQL_TYPE_DOUBLE:
      /* Seventeen digits carry the double through unchanged; AppendValue then parses it and rounds
         to nine, just as it does for a text answer. */
      snprintf(buffer, sizeof buffer, "%.17g", value->real);
      AppendValue(line, buffer, strlen(buffer), 1);
      return;
    case MYSQL_TYPE_DATETIME: {
      const MYSQL_TIME* t = &value->time;
      /* Dates, times and timestamps all arrive in a MYSQL_TIME, so the column's type picks the
         layout. A TIME may carry whole days, which are folded into the hours: 34 days and 22 hours
         print as 838. */
      if (field->type == MYSQL_TYPE_DATE)
        snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", t->year, t->month, t->day);
      else if (field->type == MYSQL_TYPE_TIME)
        snprintf(buffer, sizeof buffer, "%s%02u:%02u:%02u", t->neg ? "-" : "", t->hour + t->day * 24, t->minute,
                 t->second);
      else
        snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", t->year, t->month, t->day, t->hour,
                 t->minute, t->second);
      /* The fraction is written with six digits and then cut to the column's precision: 500000
         microseconds with 3 decimals gives ".500". With 0 decimals nothing is added. */
      if (t->second_part || field->decimals) {
        size_t n = strlen(buffer);
        if (field->decimals > 0 && field->decimals <= 6) {
          char fraction[8];
          snprintf(fraction, sizeof fraction, "%06lu", t->second_part);
          snprintf(buffer + n, sizeof buffer - n, ".%.*s", (int)field->decimals, fraction);
        }
      }
      break;
    }
    default: return; /* strings are written by the caller */
  }
  AppendValue(line, buffer, strlen(buffer), 0);
}

/* Copies the statement's error, so it has to run before mysql_stmt_close. */
static void StatementError(MYSQL_STMT* stmt, Answer* answer) {
  answer->error = mysql_stmt_errno(stmt);
  answer->text = strdup(mysql_stmt_error(stmt));
  answer->types = strdup("");
}

enum { kMaxColumns = 64, kStringBuffer = 1 << 16 };

static void PreparedRows(MYSQL_STMT* stmt, MYSQL_RES* meta, int sort, Answer* answer) {
  unsigned columns = mysql_num_fields(meta);
  MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  if (columns > kMaxColumns) columns = kMaxColumns;
  /* The string buffers alone take 64 times 64 KiB, 4 MiB, too much to place on a stack without
     care, hence static. The next call reuses them, so each row is turned into its own text before
     this function returns. */
  static MYSQL_BIND binds[kMaxColumns];
  static BoundValue values[kMaxColumns];
  static char strings[kMaxColumns][kStringBuffer];
  static unsigned long lengths[kMaxColumns];
  static my_bool nulls[kMaxColumns], errors[kMaxColumns];
  memset(binds, 0, sizeof binds);
  for (unsigned i = 0; i < columns; ++i) {
    MYSQL_BIND* bind = &binds[i];
    bind->is_null = &nulls[i];
    bind->length = &lengths[i];
    bind->error = &errors[i];
    switch (fields[i].type) {
      case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
      case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
        /* The library widens each integer type to 64 bits, so one buffer member and one format
           serve them all; the column's own sign is passed along. */
        bind->buffer_type = MYSQL_TYPE_LONGLONG;
        bind->buffer = &values[i].int64;
        bind->is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
        break;
      case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE:
        bind->buffer_type = MYSQL_TYPE_DOUBLE;
        bind->buffer = &values[i].real;
        break;
      case MYSQL_TYPE_DATE: case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP: case MYSQL_TYPE_TIME:
        bind->buffer_type = MYSQL_TYPE_DATETIME;
        bind->buffer = &values[i].time;
        break;
      default:
        /* Everything else, decimals included, is fetched as characters, which is also how the text
           protocol delivers it. */
        bind->buffer_type = MYSQL_TYPE_STRING;
        bind->buffer = strings[i];
        bind->buffer_length = kStringBuffer;
    }
  }
  if (mysql_stmt_bind_result(stmt, binds) != 0 || mysql_stmt_store_result(stmt) != 0) {
    StatementError(stmt, answer);
    return;
  }
  answer->is_rows = 1;
  size_t count = 0, capacity = 16;
  char** rows = malloc(capacity * sizeof *rows);
  int status;
  /* A truncated row is still a row and is kept. The length reported for a cut string is its full
     length, so it is limited to the buffer size before use. */
  while ((status = mysql_stmt_fetch(stmt)) == 0 || status == MYSQL_DATA_TRUNCATED) {
    Text line = {0};
    for (unsigned i = 0; i < columns; ++i) {
      if (i) AppendString(&line, "|");
      /* The null flag is tested first because the buffer of a NULL column holds nothing that
         belongs to this row. */
      if (nulls[i]) AppendValue(&line, NULL, 0, 0);
      else if (binds[i].buffer_type == MYSQL_TYPE_STRING)
        AppendValue(&line, strings[i], lengths[i] < kStringBuffer ? lengths[i] : kStringBuffer, IsFloat(fields[i].type));
      else FormatBinary(&fields[i], &binds[i], &values[i], &line);
    }
    if (line.data == NULL) AppendString(&line, "");
    if (count == capacity) rows = realloc(rows, (capacity *= 2) * sizeof *rows);
    rows[count++] = line.data;
  }
  /* The fetch stopped on an error and not at the end of the rows. The rows read so far are
     dropped, so that a partial result is compared as an error. */
  if (status != MYSQL_NO_DATA) {
    for (size_t i = 0; i < count; ++i) free(rows[i]);
    free(rows);
    StatementError(stmt, answer);
    answer->is_rows = 0;
    return;
  }
  answer->types = TypeList(fields, columns);
  answer->text = JoinRows(rows, count, sort);
}

/* Prepares, binds and executes the form with question marks, filling the answer as TextAnswer
   does. The statement is closed on each path, after its error or rows have been copied out. */
static void PreparedAnswer(MYSQL* server, const char* sql, const Mark* marks, int mark_count, int sort,
                           Answer* answer) {
  memset(answer, 0, sizeof *answer);
  MYSQL_STMT* stmt = mysql_stmt_init(server);
  MYSQL_BIND binds[kMaxMarks];
  BoundValue values[kMaxMarks];
  unsigned long lengths[kMaxMarks];
  if (mysql_stmt_prepare(stmt, sql, strlen(sql)) != 0) {
    StatementError(stmt, answer);
    mysql_stmt_close(stmt);
    return;
  }
  /* mysql_stmt_bind_param reads as many binds as the server reported parameters, so the count must
     match the entries filled in. The error number set here is the program's own; a mismatch on one
     server only shows as a difference. */
  if (mysql_stmt_param_count(stmt) != (unsigned long)mark_count) {
    answer->error = 99999;
    char buffer[96];
    snprintf(buffer, sizeof buffer, "param count %lu, marks %d", mysql_stmt_param_count(stmt), mark_count);
    answer->text = strdup(buffer);
    answer->types = strdup("");
    mysql_stmt_close(stmt);
    return;
  }
  for (int i = 0; i < mark_count; ++i) BindMark(&marks[i], &binds[i], &values[i], &lengths[i]);
  if ((mark_count && mysql_stmt_bind_param(stmt, binds) != 0) || mysql_stmt_execute(stmt) != 0) {
    StatementError(stmt, answer);
    mysql_stmt_close(stmt);
    return;
  }
  /* Missing metadata means the statement returns no rows, so the affected-row count is taken
     instead. */
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  if (meta == NULL) {
    answer->affected = mysql_stmt_affected_rows(stmt);
    answer->text = strdup("");
    answer->types = strdup("");
  } else {
    PreparedRows(stmt, meta, sort, answer);
    mysql_free_result(meta);
  }
  mysql_stmt_close(stmt);
}

static void FreeAnswer(Answer* answer) {
  free(answer->text);
  free(answer->types);
}

/* The contents of every table, for the comparison after a write. */
static char* TableContents(MYSQL* server) {
  Text all = {0};
  for (int i = 0; i < table_count; ++i) {
    char sql[160];
    /* An entry "t:a,b" becomes SELECT a,b FROM t, which leaves out columns that are not to be
       compared. */
    const char* columns = strchr(tables[i], ':');
    if (columns) snprintf(sql, sizeof sql, "SELECT %s FROM %.*s", columns + 1, (int)(columns - tables[i]), tables[i]);
    else snprintf(sql, sizeof sql, "SELECT * FROM %s", tables[i]);
    Answer answer;
    /* The SELECT has no ORDER BY, so the rows are sorted here; otherwise a different storage order
       would look like different contents. */
    TextAnswer(server, sql, 1, &answer);
    AppendString(&all, tables[i]);
    AppendString(&all, ":\n");
    /* If the SELECT failed, this is the error message, so a table that exists on one server only
       shows up as a difference. */
    AppendString(&all, answer.text);
    FreeAnswer(&answer);
  }
  if (all.data == NULL) AppendString(&all, "");
  return all.data;
}

static void PrintBinds(const Mark* marks, int count) {
  for (int i = 0; i < count; ++i) printf("  bind %d: %c %s\n", i + 1, marks[i].kind, marks[i].value);
}

/* Two errors agree when their numbers do, whatever the messages say. Column types are not looked
   at here; RunStatement compares them separately. */
static int SameAnswer(const Answer* a, const Answer* b) {
  if (a->error != b->error) return 0;
  if (a->error) return 1;
  if (a->is_rows != b->is_rows) return 0;
  if (!a->is_rows) return a->affected == b->affected;
  return strcmp(a->text, b->text) == 0;
}

static void PrintAnswer(const char* who, const Answer* a) {
  if (a->error) printf("  %s: error %u %s\n", who, a->error, a->text);
  else if (!a->is_rows) printf("  %s: affected %llu\n", who, a->affected);
  else printf("  %s: types [%s] rows\n%s", who, a->types, a->text);
}

static void Report(const char* what, const char* sql, const Mark* marks, int mark_count, const Answer* a,
                   const char* a_name, const Answer* b, const char* b_name) {
  ++differences;
  printf("=== %s\n  sql: %s\n", what, sql);
  PrintBinds(marks, mark_count);
  PrintAnswer(a_name, a);
  PrintAnswer(b_name, b);
}

/* Prints the lines of `a` that `b` lacks, each after `sign`. */
static void PrintMissing(const char* a, const char* b, char sign) {
  const char* table = "";
  size_t table_length = 0;
  for (const char* line = a; *line;) {
    const char* end = strchr(line, '\n');
    size_t length = end ? (size_t)(end - line) : strlen(line);
    /* A line that ends in a colon is taken as a table's heading, as TableContents writes it, and
       is remembered to label the rows below it. */
    if (length && line[length - 1] == ':') {
      table = line;
      table_length = length;
    } else {
      int found = 0;
      /* The search runs through the whole of the other text, whatever table a line stands under
         and however many copies there are. */
      for (const char* other = b; *other && !found;) {
        const char* other_end = strchr(other, '\n');
        size_t other_length = other_end ? (size_t)(other_end - other) : strlen(other);
        found = other_length == length && memcmp(other, line, length) == 0;
        other = other_end ? other_end + 1 : other + other_length;
      }
      if (!found) printf("  %c %.*s %.*s\n", sign, (int)table_length, table, (int)length, line);
    }
    line = end ? end + 1 : line + length;
  }
}

static void ReportTables(const char* what, const char* sql, const char* a, const char* b) {
  ++differences;
  printf("=== %s: tables differ after\n  sql: %s\n  (- only on trelun, + only on the reference)\n", what, sql);
  PrintMissing(a, b, '-');
  PrintMissing(b, a, '+');
}

/* The setup statements so far, run again on both servers when their tables
 * have come apart, so that one difference does not hide the next ones. */
static char** setup_lines;
static size_t setup_count;

/* Declared ahead because SetUpAgain replays the remembered lines through it. */
static void RunSetup(const char* sql, int quiet);

static void SetUpAgain(void) {
  /* The replay is quiet, so errors it meets are neither printed nor counted again. It runs on top
     of the tables as they are, so the setup lines must themselves drop or empty what they fill. */
  for (size_t i = 0; i < setup_count; ++i) RunSetup(setup_lines[i], 1);
}

/* Compares the tables after a write; 1 when they agree. */
static int SameTables(const char* what, const char* sql) {
  char* contents[2] = {TableContents(servers[0]), TableContents(servers[1])};
  int same = strcmp(contents[0], contents[1]) == 0;
  if (!same) ReportTables(what, sql, contents[0], contents[1]);
  free(contents[0]);
  free(contents[1]);
  return same;
}

/* Runs one template in both forms on both servers, the text form first, and compares after each
   form. A write is thus executed twice on each server. */
static void RunStatement(const char* flags, const char* template) {
  /* Rows are sorted unless the flags contain o, so leaving out both o and u means the same as u. */
  int sort = strchr(flags, 'o') == NULL;
  int writes = strchr(flags, 'w') != NULL;
  Mark marks[kMaxMarks];
  int mark_count;
  Text text = {0}, prepared = {0};
  /* Both calls fill the same marks with the same values; only the output differs. A bad template
     ends the program with status 2. */
  if (!Expand(template, 0, &text, marks, &mark_count) || !Expand(template, 1, &prepared, marks, &mark_count)) {
    printf("bad template: %s\n", template);
    exit(2);
  }
  ++statements;
  Answer text_answers[2], prepared_answers[2];
  for (int s = 0; s < 2; ++s) TextAnswer(servers[s], text.data, sort, &text_answers[s]);
  if (!SameAnswer(&text_answers[0], &text_answers[1]))
    Report("text", text.data, marks, 0, &text_answers[0], "trelun", &text_answers[1], "reference");
  /* When the tables agree, the text form's changes stay. An INSERT of key 1 then runs again as a
     prepared statement against a table that already has that key, and both servers are expected to
     give the same error. */
  if (writes && !SameTables("text", text.data)) SetUpAgain();
  /* The marks are bound from the same parsed values for both servers. */
  for (int s = 0; s < 2; ++s) PreparedAnswer(servers[s], prepared.data, marks, mark_count, sort, &prepared_answers[s]);
  if (!SameAnswer(&prepared_answers[0], &prepared_answers[1]))
    Report("prepared", prepared.data, marks, mark_count, &prepared_answers[0], "trelun", &prepared_answers[1],
           "reference");
  else if (prepared_answers[0].is_rows && strcmp(prepared_answers[0].types, prepared_answers[1].types) != 0) {
    /* Equal rows under other column types: reported apart, as the types of
     * expressions may differ by design. */
    ++type_differences;
    printf("--- prepared column types [%s] here, [%s] on the reference\n  sql: %s\n", prepared_answers[0].types,
           prepared_answers[1].types, prepared.data);
  }
  if (writes && !SameTables("prepared", prepared.data)) SetUpAgain();
  for (int s = 0; s < 2; ++s) {
    FreeAnswer(&text_answers[s]);
    FreeAnswer(&prepared_answers[s]);
  }
  free(text.data);
  free(prepared.data);
}

static void RunSetup(const char* sql, int quiet) {
  unsigned errors[2];
  for (int s = 0; s < 2; ++s) {
    errors[s] = mysql_query(servers[s], sql) != 0 ? mysql_errno(servers[s]) : 0;
    if (errors[s] && !quiet) printf("setup on %s: error %u %s\n  sql: %s\n", server_names[s], errors[s],
                          mysql_error(servers[s]), sql);
    /* A setup line may return rows. They have to be read and released, or the next command on this
       connection would fail as out of sync. */
    MYSQL_RES* result = mysql_store_result(servers[s]);
    if (result) mysql_free_result(result);
  }
  /* An error that both servers give is printed but not counted; only different error numbers are a
     difference. */
  if (errors[0] != errors[1] && !quiet) ++differences;
}

/* Returns a connection that uses a newly created, empty database. Any database of that name
   already on the server is dropped with its contents. */
static MYSQL* Connect(const char* port, const char* password, const char* database) {
  MYSQL* server = mysql_init(NULL);
  mysql_options(server, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  /* No database is named here because it is only created below. */
  if (mysql_real_connect(server, "127.0.0.1", "root", password, NULL, (unsigned)atoi(port), NULL, 0) == NULL) {
    fprintf(stderr, "connect to port %s: %s\n", port, mysql_error(server));
    exit(2);
  }
  char sql[256];
  snprintf(sql, sizeof sql, "DROP DATABASE IF EXISTS %s", database);
  mysql_query(server, sql);
  snprintf(sql, sizeof sql, "CREATE DATABASE %s", database);
  mysql_query(server, sql);
  /* The results of the DROP and CREATE above are not tested; a database that could not be made is
     noticed here. */
  if (mysql_select_db(server, database) != 0) {
    fprintf(stderr, "use %s on port %s: %s\n", database, port, mysql_error(server));
    exit(2);
  }
  return server;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s SUBJECT_PORT SUBJECT_PASSWORD REFERENCE_PORT REFERENCE_PASSWORD DATABASE\n", argv[0]);
    return 2;
  }
  servers[0] = Connect(argv[1], argv[2], argv[5]);
  servers[1] = Connect(argv[3], argv[4], argv[5]);
  static char line[kMaxLine];
  while (fgets(line, sizeof line, stdin) != NULL) {
    size_t length = strlen(line);
    while (length && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
    /* The code below reads from line + 2, after the letter and one separator, so shorter lines are
       skipped. Lines that start with another letter are ignored. */
    if (length < 2) continue;
    if (line[0] == 'T') {
      /* A new T line replaces the earlier list; it does not add to it. */
      table_count = 0;
      for (char* name = strtok(line + 2, " "); name && table_count < kMaxTables; name = strtok(NULL, " "))
        snprintf(tables[table_count++], sizeof tables[0], "%s", name);
    } else if (line[0] == 'X') {
      RunSetup(line + 2, 0);
      /* The first rows are the state to return to; later ones add to it. */
      if (statements == 0) {
        setup_lines = realloc(setup_lines, (setup_count + 1) * sizeof *setup_lines);
        setup_lines[setup_count++] = strdup(line + 2);
      }
    } else if (line[0] == 'Q') {
      /* The first space after the flags ends them: in "Q ow SELECT 1" the flags are "ow" and the
         template is "SELECT 1". */
      char* space = strchr(line + 2, ' ');
      if (space == NULL) continue;
      *space = 0;
      RunStatement(line + 2, space + 1);
    }
    /* Flushed after each input line, so the output up to that point is kept if a later statement
       ends the program abruptly. */
    fflush(stdout);
  }
  printf("%ld statements, %ld differences, %ld of prepared column types alone\n", statements, differences,
         type_differences);
  mysql_close(servers[0]);
  mysql_close(servers[1]);
  return differences ? 1 : 0;
}
