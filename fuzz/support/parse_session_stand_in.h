#pragma once
// The session as the SQL parser sees it, for the parser's fuzz targets: a
// fixed sql_mode, connection collation and current database, at most one
// remembered statement (index 1), the prepared statements that PREPARE
// stores, and one user variable @V holding text.
#include <cstdint>

#include "core/maps/trelun_map_cache.h"
#include "server/sql/front/parse_session.h"

namespace trelun {

class FuzzParseSession final : public ParseSessionView {
 public:
  FuzzParseSession(uint32_t mode, uint8_t collation, uint8_t database, const char* recent = nullptr)
      : mode_(mode), collation_(collation), database_(database), recent_(recent) {}
  uint32_t SqlMode() const override { return mode_; }
  bool CurrentDatabase(uint8_t& number) const override {
    number = database_;
    return true;
  }
  bool CurrentDatabaseName(std::string_view& name) const override {
    name = "test";
    return true;
  }
  uint8_t Collation() const override { return collation_; }
  void ClearDiagnostics() override {}
  int CurrentRecentIndex() const override { return 0; }
  const char* RecentStatement(int index) const override { return index == 1 ? recent_ : nullptr; }
  void RemovePreparedStatement(const char*) override {}
  CTrelunMapCache* PreparedStatements() override { return &prepared_; }
  // The fuzzed account holds every right, so that every form is parsed past them.
  int32_t CheckServerRight(uint32_t) override { return kOk; }
  int32_t CheckTableRight(const ObjectInfo&, uint32_t) override { return kOk; }
  bool UserVariableText(std::string_view upperName, std::string_view& text) const override {
    if (upperName != "V") return false;
    text = "SET @x = ?, autocommit = ?";
    return true;
  }

 private:
  CTrelunMapCache prepared_;
  uint32_t mode_;
  uint8_t collation_;
  uint8_t database_;
  const char* recent_;
};

}  // namespace trelun
