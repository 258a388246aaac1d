#pragma once
// The plainest session a parser can have: no sql_mode, utf8, no current
// database, no remembered or prepared statements. It decides no rights, so
// the SHOW and DESCRIBE forms that check them are refused; the granting
// one is the same session whose account holds every right.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/sql/front/parse_session.h"

namespace trelun::testing {

class PlainParseSession : public ParseSessionView {
 public:
  uint32_t SqlMode() const override { return 0; }
  bool CurrentDatabase(uint8_t&) const override { return false; }
  uint8_t Collation() const override { return 33; }
  void ClearDiagnostics() override {}
  int CurrentRecentIndex() const override { return 0; }
  const char* RecentStatement(int) const override { return nullptr; }
  void RemovePreparedStatement(const char*) override {}
};

class GrantingParseSession final : public PlainParseSession {
 public:
  int32_t CheckServerRight(uint32_t) override { return kOk; }
  int32_t CheckTableRight(const ObjectInfo&, uint32_t) override { return kOk; }
};

}  // namespace trelun::testing
