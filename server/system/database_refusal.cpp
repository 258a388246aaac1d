/*
 * Builds the quoted account and database of a refusal; an empty host gives 'app'@'%' to database
 * 'shop'.
 */
#include "server/system/database_refusal.h"

namespace trelun {

std::string DatabaseRefusalText(std::string_view user, std::string_view host, std::string_view database) {
  std::string text = "'";
  text.append(user).append("'@'").append(host.empty() ? std::string_view("%") : host).append("' to database '");
  text.append(database).append("'");
  return text;
}

}  // namespace trelun
