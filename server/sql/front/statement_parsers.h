#pragma once
// The statement parsers the statement entry dispatches to, one per
// statement kind. Each is called after the head, the text copy, the class,
// the change mark and the statement's counter are written, and ends with
// ServerSqlParser::FinishStatement. The kinds whose parsers are not built yet
// answer kUnderDevelopment through the built-in set.
//
// The front end holds the entry and the parsers of queries, DML, CREATE,
// ALTER, DROP and SHOW; the session, account and maintenance statements are
// parsed in the layer above (ddl_parser/), which registers the whole set at
// start-up (RegisterBuiltInParsers). Until it does, those statements answer
// kUnderDevelopment.
#include <cstdint>

#include "core/parse/keyword_table.h"

namespace trelun {

class ServerSqlParser;

struct StatementCall {
  char** text;           // the statement text; a parser may replace it by a private copy
  int32_t length;        // of the trimmed text
  int32_t* sharedText;   // non-zero while *text is still the caller's
  int32_t start;         // index after the first word
  int32_t parentheses;   // '(' that stood before the first word (SELECT)
  KeywordID* firstWord;  // EXECUTE replaces it by the executed statement's
};

using StatementParser = int32_t (*)(ServerSqlParser& parser, const StatementCall& call);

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

// The parsers of this build: the registered set, else the front end's own.
const StatementParsers& BuiltInStatementParsers();
// The front end's own parsers, every other kind answering kUnderDevelopment:
// the base a registered set starts from.
const StatementParsers& FrontStatementParsers();
// Makes `parsers` the set every later statement is parsed with (nullptr:
// the front end's own again). The set outlives every parse.
void RegisterStatementParsers(const StatementParsers* parsers);

}  // namespace trelun
