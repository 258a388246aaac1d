#pragma once
// The session of the server's parser in the client parser's dialect: double
// quotes delimit names, no backslash escapes; current database 3.
#include <cstdint>

#include "core/text/sql_mode.h"
#include "server/sql/front/parse_session.h"

namespace trelun::testing {

inline constexpr uint8_t kClientDialectDatabase = 3;

class ClientDialectSession final : public ParseSessionView {
 public:
  uint32_t SqlMode() const override { return sql_mode::kAnsiQuotes | sql_mode::kNoBackslashEscapes; }
  bool CurrentDatabase(uint8_t& number) const override {
    number = kClientDialectDatabase;
    return true;
  }
  uint8_t Collation() const override { return 33; }
  void ClearDiagnostics() override {}
  int CurrentRecentIndex() const override { return 0; }
  const char* RecentStatement(int) const override { return nullptr; }
  void RemovePreparedStatement(const char*) override {}
};

}  // namespace trelun::testing
