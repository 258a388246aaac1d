#pragma once
// The plan of a prepared query or row change, kept between its
// executions: the bound document (as a kept parse keeps the parsed one)
// and what binding left beside it. An execution whose session reads the
// statement as it was read then (the kept parse's key), whose rights and
// binding settings are as they were and whose parameter values have the
// types (and texts the collations) they had runs a copy of it with its own
// values written into the copy, and is neither parsed nor bound. The
// binder says which plans qualify (queries and row changes without calls,
// variables, sub-queries or computed defaults; bounds from parameters
// computed when the rows are read), and a plan is kept only when binding
// read no parameter's value. Each value is written over the one kept in
// its operand's stored list (a text placed anew behind the document), so
// that every place the binder copied the operand to reads it. NULL takes
// no plan: binding may fold it.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/values/cell/value_cell.h"
#include "server/protocol/mysql/kept_parse.h"
#include "server/sql/binder/kept_binding.h"

namespace trelun::mysql {

struct ParsedStatement;

// What binding reads of the session and the catalogue besides the parse's key.
// The session's time zone is not among it: a kept plan calls no function
// and reads no variable, and nothing else reads the zone (dates and
// ROWTIMESTAMP convert in the process's zone, as rows are read); a plan
// that comes to depend on it must add it here.
struct BindingKey {
  uint64_t rights = 0;  // the account store's change stamp
  int64_t select_limit = -1;
  bool serializable = false;
  bool system_session = false;

  bool operator==(const BindingKey&) const = default;
};

class KeptPlan {
 public:
  // How the kept plan serves the execution running now.
  enum class Use : uint8_t {
    kNone,      // not at all: the statement is bound as usual
    kRestored,  // the arena holds a copy of the kept plan
    kOffered,   // bound as usual; the host keeps the plan if it qualifies
  };

  // Whether the plan serves values of these types under these keys.
  bool Holds(const ParseKey& parse, const BindingKey& binding, std::span<const ValueCell> values) const;
  // The values a plan may be kept for: not NULL, no hexadecimal literal,
  // texts of kKeptTextBytes at most together.
  static constexpr uint64_t kKeptTextBytes = 16384;
  static bool KeepsValues(std::span<const ValueCell> values);

  // For the execution about to be bound: the keys and values it is bound
  // under and its parse, kept when the host keeps the plan.
  void Offer(const ParsedStatement& parsed, std::string_view text, const ParseKey& parse, const BindingKey& binding,
             std::span<const ValueCell> values);
  // After binding: the arena holds the bound document; `tables` what the
  // binder left outside it.
  void Keep(const CServiceBson& arena, const KeptBinding& tables);
  void Forget();

  // The kept plan into the arena (as KeptParse::Restore), its parameter
  // values rewritten to `values`. kOk, or the restore's and rewrite's codes.
  [[nodiscard]] int32_t Restore(CServiceBson& arena, ParseWorkBuffer& buffer, std::string_view text,
                                std::span<const ValueCell> values, ParsedStatement* out);

  // The execution ended: nothing it offered is kept any more.
  void EndRun() {
    use_ = Use::kNone;
    offered_parse_ = nullptr;
  }
  Use use() const { return use_; }
  void set_use(Use use) { use_ = use; }
  const KeptBinding& tables() const { return tables_; }

 private:
  KeptParse document_;
  ParseKey parse_key_;
  BindingKey binding_;
  std::vector<uint16_t> shapes_;  // type, and a text's collation
  KeptBinding tables_;
  bool kept_ = false;
  Use use_ = Use::kNone;
  // The execution being offered.
  const ParsedStatement* offered_parse_ = nullptr;
  std::string_view offered_text_;
  ParseKey offered_key_;
  BindingKey offered_binding_;
  std::vector<uint16_t> offered_shapes_;
};

}  // namespace trelun::mysql
