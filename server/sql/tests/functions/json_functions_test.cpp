// The JSON functions against MySQL 5.7's results: one table per family,
// NULLs and refusals beside the values. Errors show the result code
// (8530 and 8519 go out as 3140, 8520 and 8521 as 3143, 8531 as 3149).
//
// Objects come out with their members in the order of their names' bytes
// (the stored order); MySQL 5.7 puts shorter names first, which differs
// only where a shorter name sorts after a longer one ("b" before "aa").
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/json_call.h"
#include "server/sql/functions/json_comparison.h"
#include "server/sql/tests/functions/function_oracle.h"

namespace trelun {
namespace {

using testing::OracleRow;

// A text argument, its length counting its NUL.
ValueCell TextCell(const char* text) {
  return BytesCell(ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

class JsonFunctions : public testing::FunctionOracle {
 protected:
  static constexpr ValueType kJson = ValueType::Json;
  static constexpr ValueType kRefused = ValueType::None;

  // As the oracle's check; a refused row shows "error N" alone.
  void CheckRows(const OracleRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const OracleRow& row = rows[i];
      if (row.type != kRefused) {
        Check(&row, 1);
        continue;
      }
      EXPECT_EQ(Shown(row.sql), row.shown) << row.sql;
    }
  }
};

TEST_F(JsonFunctions, ExtractAndTheValuesItNames) {
  const OracleRow rows[] = {
      {"JSON_EXTRACT('{\"a\": 1, \"b\": [1, 2]}', '$.b')", "[1, 2]", kJson},
      {"JSON_EXTRACT('{\"b\":[1,{\"c\":\"x\"}]}', '$.b[1].c')", "\"x\"", kJson},
      {"JSON_EXTRACT('{\"b\":1,\"a\":[2,3]}', '$')", "{\"a\": [2, 3], \"b\": 1}", kJson},
      {"JSON_EXTRACT('[10, 20, 30]', '$[2]')", "30", kJson},
      {"JSON_EXTRACT('[10, 20, 30]', '$[3]')", "NULL", kNull},
      {"JSON_EXTRACT('{\"a\": 1}', '$.b')", "NULL", kNull},
      // Index 0 of a value that is no array is the value itself.
      {"JSON_EXTRACT('{\"a\": 1}', '$[0]')", "{\"a\": 1}", kJson},
      {"JSON_EXTRACT('{\"a\": 1}', '$[1]')", "NULL", kNull},
      {"JSON_EXTRACT('[1, [2, 3]]', '$[1][*]')", "[2, 3]", kJson},
      {"JSON_EXTRACT('{\"a\": 1, \"b\": 2}', '$.*')", "[1, 2]", kJson},
      {"JSON_EXTRACT('[{\"a\": 1}, {\"a\": 2}, {\"b\": 3}]', '$[*].a')", "[1, 2]", kJson},
      {"JSON_EXTRACT('[1, 2]', '$[*].a')", "NULL", kNull},
      {"JSON_EXTRACT('{\"a\": 1, \"b\": 2}', '$.a', '$.b')", "[1, 2]", kJson},
      {"JSON_EXTRACT('{\"a\": 1, \"b\": 2}', '$.a', '$.c')", "[1]", kJson},
      {"JSON_EXTRACT('{\"a\": 1}', '$.c', '$.d')", "NULL", kNull},
      {"JSON_EXTRACT('{\"a b\": 5}', '$.\"a b\"')", "5", kJson},
      {"JSON_EXTRACT('\"x\"', '$')", "\"x\"", kJson},
      {"JSON_EXTRACT(NULL, '$.a')", "NULL", kNull},
      {"JSON_EXTRACT('{\"a\": 1}', NULL)", "NULL", kNull},
      {"JSON_EXTRACT('{\"a\": 1', '$.a')", "error 8530", kRefused},
      {"JSON_EXTRACT('', '$')", "error 8530", kRefused},
      {"JSON_EXTRACT('{\"a\": 1}', 'a')", "error 8520", kRefused},
      {"JSON_EXTRACT('{\"a\": 1}', '$.')", "error 8520", kRefused},
      {"JSON_EXTRACT(1, '$')", "error 8532", kRefused},
  };
  CheckRows(rows, std::size(rows));
}

TEST_F(JsonFunctions, TypesCountsAndTests) {
  const OracleRow rows[] = {
      {"JSON_TYPE('{\"a\": 1}')", "OBJECT", kText},
      {"JSON_TYPE('[1]')", "ARRAY", kText},
      {"JSON_TYPE('1')", "INTEGER", kText},
      {"JSON_TYPE('-12345678901')", "INTEGER", kText},
      {"JSON_TYPE('18446744073709551615')", "UNSIGNED INTEGER", kText},
      {"JSON_TYPE('1.5')", "DOUBLE", kText},
      {"JSON_TYPE('1e5')", "DOUBLE", kText},
      {"JSON_TYPE('\"s\"')", "STRING", kText},
      {"JSON_TYPE('true')", "BOOLEAN", kText},
      {"JSON_TYPE('null')", "NULL", kText},
      {"JSON_TYPE(NULL)", "NULL", kNull},
      {"JSON_TYPE('x')", "error 8530", kRefused},
      {"JSON_VALID('{\"a\": 1}')", "1", kInt},
      {"JSON_VALID('-1')", "1", kInt},
      {"JSON_VALID('[1,]')", "0", kInt},
      {"JSON_VALID('{a:1}')", "0", kInt},
      {"JSON_VALID('')", "0", kInt},
      {"JSON_VALID(NULL)", "NULL", kNull},
      {"JSON_LENGTH('[1, 2, [3, 4]]')", "3", kInt},
      {"JSON_LENGTH('{\"a\": 1, \"b\": {\"c\": 2}}')", "2", kInt},
      {"JSON_LENGTH('{\"a\": 1, \"b\": {\"c\": 2}}', '$.b')", "1", kInt},
      {"JSON_LENGTH('\"abc\"')", "1", kInt},
      {"JSON_LENGTH('[]')", "0", kInt},
      {"JSON_LENGTH('[1]', '$[5]')", "NULL", kNull},
      {"JSON_LENGTH('[1]', '$[*]')", "error 8531", kRefused},
      {"JSON_LENGTH(NULL)", "NULL", kNull},
      {"JSON_DEPTH('{}')", "1", kInt},
      {"JSON_DEPTH('[]')", "1", kInt},
      {"JSON_DEPTH('true')", "1", kInt},
      {"JSON_DEPTH('[10, 20]')", "2", kInt},
      {"JSON_DEPTH('[[], {}]')", "2", kInt},
      {"JSON_DEPTH('[10, {\"a\": 20}]')", "3", kInt},
      {"JSON_DEPTH('[1, [2, [3]], 4]')", "4", kInt},
      {"JSON_KEYS('{\"b\": 1, \"a\": {\"c\": 2}}')", "[\"a\", \"b\"]", kJson},
      {"JSON_KEYS('{\"b\": 1, \"a\": {\"c\": 2}}', '$.a')", "[\"c\"]", kJson},
      {"JSON_KEYS('{}')", "[]", kJson},
      {"JSON_KEYS('[1]')", "NULL", kNull},
      {"JSON_KEYS('{\"a\": 1}', '$.*')", "error 8531", kRefused},
  };
  CheckRows(rows, std::size(rows));
}

TEST_F(JsonFunctions, Containment) {
  const OracleRow rows[] = {
      {"JSON_CONTAINS('{\"a\": 1, \"b\": 2, \"c\": {\"d\": 4}}', '1', '$.a')", "1", kInt},
      {"JSON_CONTAINS('{\"a\": 1, \"b\": 2, \"c\": {\"d\": 4}}', '1', '$.b')", "0", kInt},
      {"JSON_CONTAINS('{\"a\": 1, \"b\": 2, \"c\": {\"d\": 4}}', '{\"d\": 4}', '$.a')", "0", kInt},
      {"JSON_CONTAINS('{\"a\": 1, \"b\": 2, \"c\": {\"d\": 4}}', '{\"d\": 4}', '$.c')", "1", kInt},
      {"JSON_CONTAINS('{\"a\": 1, \"b\": 2}', '{\"a\": 1}')", "1", kInt},
      {"JSON_CONTAINS('{\"a\": 1}', '{\"a\": 1, \"b\": 2}')", "0", kInt},
      {"JSON_CONTAINS('[1, 2, [3, 4]]', '[1, 3]')", "1", kInt},
      {"JSON_CONTAINS('[1, 2, [3, 4]]', '[1, 5]')", "0", kInt},
      {"JSON_CONTAINS('[1, 2, [3, 4]]', '2')", "1", kInt},
      {"JSON_CONTAINS('[1, 2]', '[]')", "1", kInt},
      {"JSON_CONTAINS('1', '1.0')", "1", kInt},
      {"JSON_CONTAINS('\"a\"', '\"\\\\u0061\"')", "1", kInt},
      {"JSON_CONTAINS('[1]', '1', '$[3]')", "NULL", kNull},
      {"JSON_CONTAINS('[1]', NULL)", "NULL", kNull},
      {"JSON_CONTAINS('[1]', 'x')", "error 8530", kRefused},
      {"JSON_CONTAINS('[1]', '1', '$[*]')", "error 8531", kRefused},
      {"JSON_CONTAINS_PATH('{\"a\": 1, \"b\": 2}', 'one', '$.a', '$.e')", "1", kInt},
      {"JSON_CONTAINS_PATH('{\"a\": 1, \"b\": 2}', 'all', '$.a', '$.e')", "0", kInt},
      {"JSON_CONTAINS_PATH('{\"a\": 1, \"b\": 2}', 'ALL', '$.a', '$.b')", "1", kInt},
      {"JSON_CONTAINS_PATH('{\"a\": [1]}', 'one', '$.a[*]')", "1", kInt},
      {"JSON_CONTAINS_PATH('{\"a\": 1}', 'one', NULL)", "NULL", kNull},
      {"JSON_CONTAINS_PATH('{\"a\": 1}', 'some', '$.a')", "error 8534", kRefused},
  };
  CheckRows(rows, std::size(rows));
}

// The manual's examples over one document, then names that need quotes,
// escapes, empty strings and refusals.
TEST_F(JsonFunctions, SearchGivesThePathsOfMatchingStrings) {
#define J "'[\"abc\", [{\"k\": \"10\"}, \"def\"], {\"x\":\"abc\"}, {\"y\":\"bcd\"}]'"
  const OracleRow rows[] = {
      {"JSON_SEARCH(" J ", 'one', 'abc')", "\"$[0]\"", kJson},
      {"JSON_SEARCH(" J ", 'all', 'abc')", "[\"$[0]\", \"$[2].x\"]", kJson},
      {"JSON_SEARCH(" J ", 'all', 'ghi')", "NULL", kNull},
      {"JSON_SEARCH(" J ", 'all', '10')", "\"$[1][0].k\"", kJson},
      {"JSON_SEARCH(" J ", 'all', '10', NULL, '$')", "\"$[1][0].k\"", kJson},
      {"JSON_SEARCH(" J ", 'all', '10', NULL, '$[*]')", "\"$[1][0].k\"", kJson},
      {"JSON_SEARCH(" J ", 'all', '10', NULL, '$[*][0].k')", "\"$[1][0].k\"", kJson},
      {"JSON_SEARCH(" J ", 'all', '10', NULL, '$[1]')", "\"$[1][0].k\"", kJson},
      {"JSON_SEARCH(" J ", 'all', 'abc', NULL, '$[2]')", "\"$[2].x\"", kJson},
      {"JSON_SEARCH(" J ", 'all', '%a%')", "[\"$[0]\", \"$[2].x\"]", kJson},
      {"JSON_SEARCH(" J ", 'all', '%b%')", "[\"$[0]\", \"$[2].x\", \"$[3].y\"]", kJson},
      {"JSON_SEARCH(" J ", 'all', '%b%', NULL, '$[0]')", "\"$[0]\"", kJson},
      {"JSON_SEARCH(" J ", 'all', '%b%', NULL, '$[1]')", "NULL", kNull},
      {"JSON_SEARCH(" J ", 'all', '%b%', '', '$[3]')", "\"$[3].y\"", kJson},
      {"JSON_SEARCH(" J ", 'one', '%b%')", "\"$[0]\"", kJson},
      {"JSON_SEARCH(" J ", 'all', '_bc')", "[\"$[0]\", \"$[2].x\"]", kJson},
      // A value under two paths counts once; the paths' order is the
      // document's.
      {"JSON_SEARCH(" J ", 'all', '%b%', NULL, '$[3]', '$', '$[2]')", "[\"$[0]\", \"$[2].x\", \"$[3].y\"]", kJson},
      {"JSON_SEARCH(" J ", 'all', 'abc', NULL, '$[9]')", "NULL", kNull},
      {"JSON_SEARCH(" J ", 'ONE', 'ABC')", "NULL", kNull},
      {"JSON_SEARCH(" J ", 'all', NULL)", "NULL", kNull},
      {"JSON_SEARCH(" J ", 'all', 'abc', NULL, NULL)", "NULL", kNull},
      {"JSON_SEARCH(NULL, 'all', 'abc')", "NULL", kNull},
      {"JSON_SEARCH(" J ", 'any', 'abc')", "error 8534", kRefused},
      {"JSON_SEARCH(" J ", 'all', 'abc', 'xy')", "error 25", kRefused},
      {"JSON_SEARCH(" J ", 'all', 'abc', NULL, '$.')", "error 8520", kRefused},
      {"JSON_SEARCH('[1', 'all', 'abc')", "error 8530", kRefused},
      // Names that are no identifier are quoted; escapes resolve before the
      // match; an empty string matches '' and '%'; numbers and names are
      // never matched.
      {"JSON_SEARCH('{\"a b\": \"x\", \"c\": {\"2d\": \"x\"}}', 'all', 'x')", "[\"$.\\\"a b\\\"\", \"$.c.\\\"2d\\\"\"]",
       kJson},
      {"JSON_SEARCH('{\"_a$1\": [\"x\"]}', 'one', 'x')", "\"$._a$1[0]\"", kJson},
      {"JSON_SEARCH('[\"a\\\\\"b\", \"a\\\\u0025b\"]', 'all', 'a_b')", "[\"$[0]\", \"$[1]\"]", kJson},
      {"JSON_SEARCH('[\"a%b\", \"axb\"]', 'all', 'a\\\\%b')", "\"$[0]\"", kJson},
      {"JSON_SEARCH('[\"a%b\", \"axb\", \"a|b\"]', 'all', 'a|%b', '|')", "\"$[0]\"", kJson},
      {"JSON_SEARCH('[\"\", \"a\"]', 'all', '')", "\"$[0]\"", kJson},
      {"JSON_SEARCH('[\"\", \"a\"]', 'all', '%')", "[\"$[0]\", \"$[1]\"]", kJson},
      {"JSON_SEARCH('{\"abc\": 1, \"d\": 10}', 'all', '%')", "NULL", kNull},
      {"JSON_SEARCH('\"abc\"', 'one', 'abc')", "\"$\"", kJson},
  };
#undef J
  CheckRows(rows, std::size(rows));
}

// RFC 7396, with the manual's examples: a patch that is no object replaces,
// null removes a member, objects patch member by member.
TEST_F(JsonFunctions, MergePatchAndStorageSize) {
  const OracleRow rows[] = {
      {"JSON_MERGE_PATCH('[1, 2]', '[true, false]')", "[true, false]", kJson},
      {"JSON_MERGE_PATCH('{\"name\": \"x\"}', '{\"id\": 47}')", "{\"id\": 47, \"name\": \"x\"}", kJson},
      {"JSON_MERGE_PATCH('1', 'true')", "true", kJson},
      {"JSON_MERGE_PATCH('[1, 2]', '{\"id\": 47}')", "{\"id\": 47}", kJson},
      {"JSON_MERGE_PATCH('{ \"a\": 1, \"b\":2 }','{ \"a\": 3, \"c\":4 }')", "{\"a\": 3, \"b\": 2, \"c\": 4}", kJson},
      {"JSON_MERGE_PATCH('{ \"a\": 1, \"b\":2 }','{ \"a\": 3, \"c\":4 }','{ \"a\": 5, \"d\":6 }')",
       "{\"a\": 5, \"b\": 2, \"c\": 4, \"d\": 6}", kJson},
      {"JSON_MERGE_PATCH('{\"a\":1, \"b\":2}', '{\"b\":null}')", "{\"a\": 1}", kJson},
      {"JSON_MERGE_PATCH('{\"a\":{\"x\":1}}', '{\"a\":{\"y\":2}}')", "{\"a\": {\"x\": 1, \"y\": 2}}", kJson},
      {"JSON_MERGE_PATCH('{\"a\":{\"x\":1}}', '{\"a\":{\"x\":null}}')", "{\"a\": {}}", kJson},
      {"JSON_MERGE_PATCH('{\"a\":1}', '{\"b\":{\"c\":null,\"d\":[null]}}')", "{\"a\": 1, \"b\": {\"d\": [null]}}",
       kJson},
      {"JSON_MERGE_PATCH('{\"a\":1}', '{\"a\":null,\"b\":null}')", "{}", kJson},
      {"JSON_MERGE_PATCH('{\"a\":1}', '{}')", "{\"a\": 1}", kJson},
      {"JSON_MERGE_PATCH('\"x\"', '{\"a\":null}')", "{}", kJson},
      {"JSON_MERGE_PATCH('{\"a\":1}', NULL)", "NULL", kNull},
      {"JSON_MERGE_PATCH(NULL, '{\"a\":1}')", "NULL", kNull},
      {"JSON_MERGE_PATCH(NULL, '[1]')", "[1]", kJson},
      {"JSON_MERGE_PATCH('{\"a\":1}', NULL, '{\"b\":2}', '5')", "5", kJson},
      {"JSON_MERGE_PATCH('{\"a\":1}', '[1')", "error 8530", kRefused},
      // The stored form: 12 bytes of header per container, 14 per member or
      // element, and the text in normal form.
      {"JSON_STORAGE_SIZE('1')", "13", kInt},
      {"JSON_STORAGE_SIZE('{\"b\":1,\"a\":[2,3]}')", "101", kInt},
      {"JSON_STORAGE_SIZE('{\"a\": [2, 3], \"b\": 1}')", "101", kInt},
      {"JSON_STORAGE_SIZE('[]')", "14", kInt},
      {"JSON_STORAGE_SIZE(NULL)", "NULL", kNull},
      {"JSON_STORAGE_SIZE('[1,')", "error 8530", kRefused},
      {"JSON_STORAGE_SIZE(1)", "error 8532", kRefused},
  };
  CheckRows(rows, std::size(rows));
}

TEST_F(JsonFunctions, QuoteAndUnquote) {
  const OracleRow rows[] = {
      {"JSON_QUOTE('null')", "\"null\"", kText},
      {"JSON_QUOTE('\"null\"')", "\"\\\"null\\\"\"", kText},
      {"JSON_QUOTE('a\\tb')", "\"a\\tb\"", kText},
      {"JSON_QUOTE('[1, 2]')", "\"[1, 2]\"", kText},
      {"JSON_QUOTE(NULL)", "NULL", kNull},
      {"JSON_UNQUOTE('\"abc\"')", "abc", kText},
      {"JSON_UNQUOTE('\"\\\\t\\\\u0032\"')", "\t2", kText},
      {"JSON_UNQUOTE('[1, 2]')", "[1, 2]", kText},
      {"JSON_UNQUOTE('abc')", "abc", kText},
      {"JSON_UNQUOTE('\"')", "\"", kText},
      {"JSON_UNQUOTE('\"a\"b\"')", "error 8530", kRefused},
      {"JSON_UNQUOTE(JSON_EXTRACT('{\"a\": \"x\\\\\"y\"}', '$.a'))", "x\"y", kText},
      {"JSON_UNQUOTE(JSON_EXTRACT('{\"a\": [1]}', '$.a'))", "[1]", kText},
      {"JSON_UNQUOTE(NULL)", "NULL", kNull},
  };
  CheckRows(rows, std::size(rows));
}

TEST_F(JsonFunctions, Building) {
  const OracleRow rows[] = {
      {"JSON_ARRAY()", "[]", kJson},
      {"JSON_ARRAY(1, 'a', NULL, 2.50, 1.5e0)", "[1, \"a\", null, 2.50, 1.5]", kJson},
      {"JSON_ARRAY('\"x\"', 'a\\\\b')", "[\"\\\"x\\\"\", \"a\\\\b\"]", kJson},
      {"JSON_ARRAY(JSON_ARRAY(1, 2), JSON_OBJECT())", "[[1, 2], {}]", kJson},
      {"JSON_ARRAY('[1]')", "[\"[1]\"]", kJson},
      {"JSON_ARRAY(-5, 18446744073709551615)", "[-5, 18446744073709551615]", kJson},
      {"JSON_OBJECT('id', 87, 'name', 'carrot')", "{\"id\": 87, \"name\": \"carrot\"}", kJson},
      {"JSON_OBJECT('b', 1, 'a', JSON_ARRAY(2, 3))", "{\"a\": [2, 3], \"b\": 1}", kJson},
      {"JSON_OBJECT('a', 1, 'a', 2)", "{\"a\": 1}", kJson},
      {"JSON_OBJECT()", "{}", kJson},
      {"JSON_OBJECT('a', NULL)", "{\"a\": null}", kJson},
      {"JSON_OBJECT(NULL, 1)", "error 8525", kRefused},
      {"JSON_OBJECT('a', 1, 'b')", "error 8526", kRefused},
      {"JSON_MERGE_PRESERVE('[1, 2]', '[true, false]')", "[1, 2, true, false]", kJson},
      {"JSON_MERGE_PRESERVE('{\"name\": \"x\"}', '{\"id\": 47}')", "{\"id\": 47, \"name\": \"x\"}", kJson},
      {"JSON_MERGE_PRESERVE('1', 'true')", "[1, true]", kJson},
      {"JSON_MERGE_PRESERVE('[1, 2]', '{\"id\": 47}')", "[1, 2, {\"id\": 47}]", kJson},
      {"JSON_MERGE_PRESERVE('{\"a\": 1, \"b\": 2}', '{\"a\": 3, \"c\": 4}')", "{\"a\": [1, 3], \"b\": 2, \"c\": 4}",
       kJson},
      {"JSON_MERGE_PRESERVE('{\"a\": {\"x\": 1}}', '{\"a\": {\"y\": 2}}', '{\"a\": 5}')",
       "{\"a\": [{\"x\": 1, \"y\": 2}, 5]}", kJson},
      {"JSON_MERGE('[1]', '2', '[3]')", "[1, 2, 3]", kJson},
      {"JSON_MERGE_PRESERVE('[1]', NULL)", "NULL", kNull},
      {"JSON_MERGE_PRESERVE('[1]', '[')", "error 8530", kRefused},
      {"CAST('{\"b\":1,\"a\":[2,3]}' AS JSON)", "{\"a\": [2, 3], \"b\": 1}", kJson},
      {"JSON_ARRAY(CAST('[1]' AS JSON), CAST(2 AS JSON))", "[[1], 2]", kJson},
      {"CAST(NULL AS JSON)", "NULL", kNull},
      {"CAST('[1,' AS JSON)", "error 8519", kRefused},
      {"CAST(JSON_OBJECT('a', 1) AS CHAR)", "{\"a\": 1}", kText},
  };
  CheckRows(rows, std::size(rows));
}

TEST_F(JsonFunctions, ChangesAtPaths) {
  const OracleRow rows[] = {
      {"JSON_SET('{\"a\": 1, \"b\": [2, 3]}', '$.a', 10, '$.c', '[true, false]')",
       "{\"a\": 10, \"b\": [2, 3], \"c\": \"[true, false]\"}", kJson},
      {"JSON_INSERT('{\"a\": 1, \"b\": [2, 3]}', '$.a', 10, '$.c', '[true, false]')",
       "{\"a\": 1, \"b\": [2, 3], \"c\": \"[true, false]\"}", kJson},
      {"JSON_REPLACE('{\"a\": 1, \"b\": [2, 3]}', '$.a', 10, '$.c', '[true, false]')",
       "{\"a\": 10, \"b\": [2, 3]}", kJson},
      {"JSON_SET('{\"b\": 1}', '$.a', JSON_ARRAY(1, 2))", "{\"a\": [1, 2], \"b\": 1}", kJson},
      {"JSON_SET('{}', '$.a', 1)", "{\"a\": 1}", kJson},
      {"JSON_SET('[1, 2]', '$[5]', 3)", "[1, 2, 3]", kJson},
      {"JSON_SET('[1, 2]', '$[0]', 'x')", "[\"x\", 2]", kJson},
      {"JSON_SET('1', '$[1]', 2)", "[1, 2]", kJson},
      {"JSON_SET('1', '$[0]', 2)", "2", kJson},
      {"JSON_SET('{\"a\": 1}', '$', 5)", "5", kJson},
      {"JSON_SET('{\"a\": 1}', '$.b.c', 5)", "{\"a\": 1}", kJson},
      {"JSON_SET('{\"a\": 1}', '$.a', NULL)", "{\"a\": null}", kJson},
      {"JSON_SET('{\"a\": 1}', '$.a', 2, '$.a', 3)", "{\"a\": 3}", kJson},
      {"JSON_INSERT('[1]', '$[0]', 9, '$[1]', 8)", "[1, 8]", kJson},
      {"JSON_REPLACE('[1]', '$[1]', 9)", "[1]", kJson},
      {"JSON_SET('{\"a\": 1}', '$.*', 2)", "error 8531", kRefused},
      {"JSON_SET('{\"a\": 1}', '$.a', 2, '$.b')", "error 8535", kRefused},
      {"JSON_SET(NULL, '$.a', 2)", "NULL", kNull},
      {"JSON_SET('{}', NULL, 2)", "NULL", kNull},
      {"JSON_ARRAY_APPEND('[\"a\", [\"b\", \"c\"], \"d\"]', '$[1]', 1)", "[\"a\", [\"b\", \"c\", 1], \"d\"]", kJson},
      {"JSON_ARRAY_APPEND('[\"a\", [\"b\", \"c\"], \"d\"]', '$[0]', 2)", "[[\"a\", 2], [\"b\", \"c\"], \"d\"]", kJson},
      {"JSON_ARRAY_APPEND('{\"a\": 1, \"b\": [2, 3]}', '$.b', 'x', '$.a', 'y')",
       "{\"a\": [1, \"y\"], \"b\": [2, 3, \"x\"]}", kJson},
      {"JSON_ARRAY_APPEND('{\"a\": 1}', '$', 'z')", "[{\"a\": 1}, \"z\"]", kJson},
      {"JSON_ARRAY_APPEND('[]', '$', 1)", "[1]", kJson},
      {"JSON_ARRAY_APPEND('[1]', '$.x', 1)", "[1]", kJson},
      {"JSON_ARRAY_INSERT('[\"a\", {\"b\": [1, 2]}, [3, 4]]', '$[1]', 'x')",
       "[\"a\", \"x\", {\"b\": [1, 2]}, [3, 4]]", kJson},
      {"JSON_ARRAY_INSERT('[\"a\", {\"b\": [1, 2]}, [3, 4]]', '$[100]', 'x')",
       "[\"a\", {\"b\": [1, 2]}, [3, 4], \"x\"]", kJson},
      {"JSON_ARRAY_INSERT('[\"a\", {\"b\": [1, 2]}, [3, 4]]', '$[1].b[0]', 'x')",
       "[\"a\", {\"b\": [\"x\", 1, 2]}, [3, 4]]", kJson},
      {"JSON_REMOVE('[\"a\", [\"b\", \"c\"], \"d\"]', '$[1]')", "[\"a\", \"d\"]", kJson},
      {"JSON_REMOVE('[\"a\", [\"b\", \"c\"], \"d\"]', '$[2]')", "[\"a\", [\"b\", \"c\"]]", kJson},
      {"JSON_REMOVE('[1]', '$[0]')", "[]", kJson},
      {"JSON_REMOVE('{\"a\": 1, \"b\": 2, \"c\": 3}', '$.b', '$.c')", "{\"a\": 1}", kJson},
      {"JSON_REMOVE('{\"a\": 1}', '$.x')", "{\"a\": 1}", kJson},
      {"JSON_REMOVE('{\"a\": 1}', '$')", "error 8533", kRefused},
      {"JSON_REMOVE('{\"a\": 1}', '$.*')", "error 8531", kRefused},
      {"JSON_REMOVE('{\"a\": 1}', NULL)", "NULL", kNull},
  };
  CheckRows(rows, std::size(rows));
}

// What a refusal tells the client: the argument and the function.
TEST_F(JsonFunctions, RefusalsNameTheArgumentAndTheFunction) {
  CTrelunBufferPool pool;
  char message[256] = {};
  const ValueCell args[2] = {TextCell("[1]"), TextCell("{x")};
  ValueCell result{};
  const FunctionArgList call{2, 0, 0, 0};
  ASSERT_EQ(CallJsonFunction(pool, 120, call, args, result, message, sizeof message), kInvalidJsonArgument);
  EXPECT_STREQ(message, "2 to function json_contains: \"Json syntax error: keyword was not found\"");
  const ValueCell set_args[4] = {TextCell("{}"), TextCell("$.a"), IntCell(1), TextCell("$.b")};
  const FunctionArgList set{4, 0, 0, 0};
  ASSERT_EQ(CallJsonFunction(pool, 125, set, set_args, result, message, sizeof message), kJsonFunctionArgumentCount);
  EXPECT_STREQ(message, "json_set");
}

// A JSON result is marked as JSON, so that another JSON function takes it
// as a document and not as a string; the plain texts are not.
TEST_F(JsonFunctions, JsonResultsAreMarked) {
  CTrelunBufferPool pool;
  const ValueCell args[2] = {TextCell("{\"a\": \"x\"}"), TextCell("$.a")};
  ValueCell found{};
  ASSERT_EQ(ApplyJsonArrow(pool, false, args[0], args[1], found, nullptr, 0), kOk);
  EXPECT_TRUE(found.IsJsonText());
  EXPECT_EQ(TextBeforeNul(found), "\"x\"");
  ValueCell plain{};
  ASSERT_EQ(ApplyJsonArrow(pool, true, args[0], args[1], plain, nullptr, 0), kOk);
  EXPECT_FALSE(plain.IsJsonText());
  EXPECT_EQ(TextBeforeNul(plain), "x");
  // A text that says the same is no JSON until it is marked.
  EXPECT_FALSE(TextCell("\"x\"").IsJsonText());
}

// JSON against JSON, a number or a text, as MySQL 5.7 compares them.
TEST_F(JsonFunctions, ComparisonsReadBothSidesAsJson) {
  auto json = [](const char* text) {
    ValueCell c = TextCell(text);
    c.MarkJsonText();
    return c;
  };
  // A number or a string read at a path of a stored document.
  auto scalar = [](ValueCell c) {
    c.MarkJsonScalar();
    return c;
  };
  struct Case {
    ValueCell a;
    ValueCell b;
    int order;
  };
  const Case cases[] = {
      {json("1"), IntCell(1), 0},
      {json("1.0"), IntCell(1), 0},
      {json("2"), DoubleCell(1.5, ValueType::Double), 1},
      {json("\"x\""), TextCell("x"), 0},
      {json("\"\\u0078\""), TextCell("x"), 0},
      {json("\"a\""), TextCell("b"), -1},
      // A text is a JSON string, never parsed: '1' is no number.
      {json("1"), TextCell("1"), -1},
      {json("[1, 2]"), json("[1, 2]"), 0},
      {json("[1, 2]"), json("[1, 3]"), -1},
      {json("[1]"), json("[1, 0]"), -1},
      {json("{\"a\": 1}"), json("{\"a\": 1.0}"), 0},
      {json("{\"a\": 1}"), json("{\"a\": 2}"), -1},
      // Types order: null, numbers, strings, objects, arrays, booleans.
      {json("null"), IntCell(0), -1},
      {json("\"z\""), IntCell(99), 1},
      {json("{}"), json("\"z\""), 1},
      {json("[]"), json("{}"), 1},
      {json("true"), json("[]"), 1},
      {json("false"), json("true"), -1},
      {json("9223372036854775807"), json("9223372036854775806"), 1},
      // A JSON string read at a path compares by its bytes: no case
      // folding, no trailing blanks dropped, never read as a number.
      {scalar(TextCell("x")), TextCell("x"), 0},
      {scalar(TextCell("x")), TextCell("X"), 1},
      {scalar(TextCell("x")), TextCell("x "), -1},
      {scalar(TextCell("2")), IntCell(2), 1},
      {scalar(TextCell("2")), DoubleCell(2.0, ValueType::Double), 1},
      {scalar(TextCell("x")), json("\"x\""), 0},
      {scalar(TextCell("b")), scalar(TextCell("a")), 1},
      // A JSON number read at a path compares by its value, never with a
      // text.
      {scalar(IntCell(2)), TextCell("2"), -1},
      {scalar(IntCell(2)), DoubleCell(2.0, ValueType::Double), 0},
      {scalar(DoubleCell(2.5, ValueType::Double)), IntCell(2), 1},
      {scalar(BigintCell(9007199254740993)), DoubleCell(9007199254740992.0, ValueType::Double), 1},
      {scalar(IntCell(1)), json("true"), -1},
      {scalar(IntCell(1)), json("1.0"), 0},
  };
  for (const Case& c : cases) {
    int order = 9;
    ASSERT_TRUE(CompareAsJson(c.a, c.b, &order)) << TextBeforeNul(c.a);
    EXPECT_EQ(order, c.order) << TextBeforeNul(c.a) << " against " << TextBeforeNul(c.b);
    ASSERT_TRUE(CompareAsJson(c.b, c.a, &order));
    EXPECT_EQ(order, -c.order) << TextBeforeNul(c.b) << " against " << TextBeforeNul(c.a);
  }
}

}  // namespace
}  // namespace trelun
