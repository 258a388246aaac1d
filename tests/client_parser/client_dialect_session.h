#pragma once
// The session of the server's parser in the client parser's dialect: double
// quotes delimit names, no backslash escapes; current database 3.
#include <cstdint>

#include "core/text/sql_mode.h"
#include "server/sql/tests/support/plain_parse_session.h"

namespace trelun::testing {

inline constexpr uint8_t kClientDialectDatabase = 3;

class ClientDialectSession final : public PlainParseSession {
 public:
  uint32_t SqlMode() const override { return sql_mode::kAnsiQuotes | sql_mode::kNoBackslashEscapes; }
  bool CurrentDatabase(uint8_t& number) const override {
    number = kClientDialectDatabase;
    return true;
  }
};

}  // namespace trelun::testing
