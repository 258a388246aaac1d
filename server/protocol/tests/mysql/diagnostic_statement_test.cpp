/*
 * Passes statement texts to ReadsDiagnostics and checks that only SHOW WARNINGS and SHOW ERRORS,
 * with their COUNT(*) forms, are recognized, in any letter case.
 */
#include "server/protocol/mysql/diagnostic_statement.h"

#include <gtest/gtest.h>

namespace trelun::mysql {
namespace {

TEST(DiagnosticStatement, OnlyTheShowFormsOfWarningsAndErrorsReadTheArea) {
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {"SHOW WARNINGS", true},
      {"show warnings limit 1, 2", true},
      {"Show Errors", true},
      {"SHOW COUNT(*) WARNINGS", true},
      {"show count ( * ) errors", true},
      {"  /* why */ SHOW -- comment\n WARNINGS", true},
      {"# first line\nSHOW\tERRORS", true},
      {"SHOW/**/WARNINGS", true},
      // Every other statement clears it, SELECT @@warning_count included.
      {"SELECT @@warning_count", false},
      {"SHOW TABLES", false},
      {"SHOW WARNINGSX", false},
      {"SHOWWARNINGS", false},
      {"SHOW", false},
      {"EXPLAIN SHOW WARNINGS", false},
      {"/* SHOW WARNINGS */ SELECT 1", false},
      {"/* unclosed SHOW WARNINGS", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadsDiagnostics(c.text), c.reads) << c.text;
}

}  // namespace
}  // namespace trelun::mysql
