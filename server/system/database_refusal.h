#pragma once

#include <string>
#include <string_view>

namespace trelun {

// What a refusal of a database names, as MySQL writes it after "Access
// denied for user ": the account and the database. USE, the login's
// database and the statements that act on a database answer alike.
std::string DatabaseRefusalText(std::string_view user, std::string_view host, std::string_view database);

}  // namespace trelun
