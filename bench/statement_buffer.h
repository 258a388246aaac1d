#pragma once
// A parser over a statement buffer given back empty before every
// statement, as the session does, for the parse benchmarks.
#include <cstdint>
#include <string>
#include <vector>

#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"

namespace trelun::bench {

class StatementBuffer {
 public:
  StatementBuffer() { parser.arena = &arena_; }
  [[nodiscard]] bool Empty() {
    arena_.Reset();
    return arena_.AttachWorkBuffer(0, bytes_.data(), static_cast<uint32_t>(bytes_.size()), 0) == 0;
  }
  // Cuts `text` into words only: kOk and the word count.
  [[nodiscard]] int32_t SplitWords(std::string& text, int32_t& count) {
    char* words = text.data();
    int32_t shared = 1;
    TokenList list;
    const int32_t rc = parser.SplitWords(&words, static_cast<int32_t>(text.size()), &shared, 0, list);
    count = list.count;
    return rc;
  }

  ServerSqlParser parser;

 private:
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(0x100000);
  CServiceBson arena_;
};

}  // namespace trelun::bench
