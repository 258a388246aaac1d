#pragma once
// A reply's rows as one text: columns joined by "," and rows by ";", so
// that a table of cases states a whole result in one string.
#include <string>
#include <vector>

#include "tests/service_host/client_statements.h"

namespace trelun::e2e {

inline std::string JoinedRows(const ClientReply& reply) {
  std::string text;
  for (const std::vector<std::string>& row : reply.rows) {
    if (!text.empty()) text += ";";
    for (size_t i = 0; i < row.size(); ++i) text += (i > 0 ? "," : "") + row[i];
  }
  return text;
}

}  // namespace trelun::e2e
