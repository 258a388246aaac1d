#pragma once
// What the SQL parser reads of a MySQL session: its modes, its current
// database, its collation, and the rights of its account, which the SHOW
// and DESCRIBE forms check while they are rewritten. Rights fail closed:
// without an account store or an account nothing is granted.
#include <cstdint>
#include <string_view>

#include "server/sql/front/parse_session.h"
#include "server/system/accounts/loaded_account_store.h"

namespace trelun {

namespace mysql {
class CMySQLSession;
}

class HostParseSession final : public ParseSessionView {
 public:
  HostParseSession(mysql::CMySQLSession& session, const UserTable* accounts)
      : session_(session), accounts_(accounts) {}

  uint32_t SqlMode() const override;
  bool CurrentDatabase(uint8_t& number) const override;
  bool CurrentDatabaseName(std::string_view& name) const override;
  uint8_t Collation() const override;
  void ClearDiagnostics() override;
  int CurrentRecentIndex() const override { return 0; }
  const char* RecentStatement(int /*index*/) const override { return nullptr; }
  void RemovePreparedStatement(const char* name) override;
  void SetMessageText(const char* text) override;
  CTrelunMapCache* PreparedStatements() override;
  bool UserVariableText(std::string_view upperName, std::string_view& text) const override;
  int32_t CheckServerRight(uint32_t bits) override;
  int32_t CheckTableRight(const ObjectInfo& object, uint32_t bits) override;

 private:
  uint32_t account() const;

  mysql::CMySQLSession& session_;
  const UserTable* accounts_;
};

}  // namespace trelun
