#pragma once
// The statement parsers the statement entry dispatches to, one per
// statement kind. Each is called after the head, the text copy, the class,
// the change mark and the statement's counter are written, and ends with
// CParseSql::FinishStatement. The kinds whose parsers are not built yet
// answer kUnderDevelopment through the built-in set.
#include <cstdint>

#include "core/parse/keyword_table.h"

namespace trelun {

class CParseSql;

struct StatementCall {
  char** text;           // the statement text; a parser may replace it by a private copy
  int32_t length;        // of the trimmed text
  int32_t* sharedText;   // non-zero while *text is still the caller's
  int32_t start;         // index after the first word
  int32_t parentheses;   // '(' that stood before the first word (SELECT)
  KeywordID* firstWord;  // EXECUTE replaces it by the executed statement's
};

using StatementParser = int32_t (*)(CParseSql& parser, const StatementCall& call);

struct StatementParsers {
  StatementParser select;
  StatementParser show;
  StatementParser insert;
  StatementParser delete_rows;
  StatementParser update;
  StatementParser create;
  StatementParser drop;
  StatementParser alter;
  StatementParser grant;
  StatementParser revoke;
  StatementParser rename;
  StatementParser set;
  StatementParser truncate;
  StatementParser begin;
  StatementParser start_transaction;
  StatementParser commit;
  StatementParser rollback;
  StatementParser prepare;
  StatementParser execute;
  StatementParser describe;
  StatementParser use;
  StatementParser with;
  StatementParser kill;
  StatementParser replace;
  StatementParser lock_tables;
  StatementParser analyze;
  StatementParser check_table;
  StatementParser optimize;
  StatementParser repair;
  StatementParser checksum;
  StatementParser savepoint;
  StatementParser release_savepoint;
  StatementParser load_data;
  StatementParser fix;
  StatementParser call;
  // The body of CREATE or ALTER of a stored routine, into parser.routineRecord.
  StatementParser routine;
};

// The parsers of this build.
const StatementParsers& BuiltInStatementParsers();

}  // namespace trelun
