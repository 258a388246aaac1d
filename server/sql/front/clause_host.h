#pragma once
// The server parser's side of the clause readers it shares with the
// client's (core/session/hierarchy_clauses.h): its words, records,
// conditions, names and tables.
#include <cstdint>

#include "server/sql/front/query_parsers.h"
#include "server/sql/front/query_support.h"

namespace trelun {

class ServerClauseHost {
 public:
  ServerClauseHost(CParseSql& parser, TokenList& tokens) : p_(parser), t_(tokens), w_(parser, tokens) {}

  const QueryWords& W() const { return w_; }
  template <typename R>
  [[nodiscard]] int32_t New(uint32_t& handle, uint32_t count = 1) {
    return NewQueryRecord<R>(p_, handle, count);
  }
  template <typename R>
  R Load(uint32_t handle) const {
    return LoadQueryRecord<R>(p_, handle);
  }
  template <typename R, typename Change>
  void Edit(uint32_t handle, Change change) {
    EditQueryRecord<R>(p_, handle, change);
  }
  [[nodiscard]] int32_t Condition(int32_t first, int32_t end, uint32_t& root) {
    int32_t operands = 0;
    return ParseQueryCondition(p_, t_, first, end, false, root, operands);
  }
  bool Name(int32_t i, char* out) const { return p_.GetNameToken(t_.words[i], t_.lengths[i], out) != 0; }
  uint8_t FindTable(const char* name, uint8_t kind) const { return FindQueryTable(p_, name, kind); }

 private:
  CParseSql& p_;
  TokenList& t_;
  QueryWords w_;
};

}  // namespace trelun
