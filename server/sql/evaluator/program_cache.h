#pragma once
// The programs an evaluator compiled for the trees it evaluates again and
// again: a tree gets its program at its second evaluation (one-off
// evaluations such as folding never pay for a build) and keeps it for the
// statement. A program is used only while the tree's root record still
// holds the bytes it was built from and the evaluator reads the same arena
// for the same execution context; evaluations nested inside a running
// program walk the tree. An evaluator that goes on to another statement's
// records in the same arena drops its programs first: ConditionChecker::Init
// and ExprEvaluator::ReleaseOwned do.
#include <cstdint>

#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

class CServiceBson;
class CompiledProgram;
struct CExecuteContext;
struct ExprEvaluator;

class ProgramCache {
 public:
  static constexpr uint32_t kEntries = 16;

  ProgramCache() = default;
  ~ProgramCache();
  ProgramCache(const ProgramCache&) = delete;
  ProgramCache& operator=(const ProgramCache&) = delete;

  // Runs the program of `node` when it has one (building it on the tree's
  // second evaluation): true with the program's code in `code`, false when
  // the caller walks the tree.
  [[nodiscard]] bool Run(ExprEvaluator& evaluator, uint32_t node, ValueCell& out, int32_t& code);
  // Drops every program (a new statement, or the evaluator's release).
  void Forget();
  // Programs are not built while this is false.
  bool enabled = true;

 private:
  struct Entry {
    uint32_t node = 0;
    uint32_t uses = 0;
    bool refused = false;
    CompiledProgram* program = nullptr;
    const uint8_t* root = nullptr;  // the root record
    ExprNodeRecord built{};         // its bytes when built
  };
  CompiledProgram* ProgramOf(ExprEvaluator& evaluator, Entry& entry);

  Entry entries_[kEntries];
  uint32_t count_ = 0;
  Entry* last_ = nullptr;  // the entry whose program ran last
  const CServiceBson* arena_ = nullptr;
  const CExecuteContext* context_ = nullptr;
  bool running_ = false;
};

}  // namespace trelun
