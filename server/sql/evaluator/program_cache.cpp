/*
 * Evaluates an expression tree through a compiled program when one is available, and otherwise
 * returns false so that the caller walks the tree. A call tries the program that ran last, then
 * searches the entries by node, and a tree met again goes through ProgramOf, which checks, builds
 * or rebuilds its program. The running flag is shared by building and running, so evaluations
 * nested in either one fall back to the walk.
 */
#include "server/sql/evaluator/program_cache.h"

#include <cstring>
#include <new>

#include "server/sql/evaluator/compiled_program.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/evaluator/program_builder.h"

namespace trelun {
namespace {

// Set while a program runs: what it evaluates inside walks the tree.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  // Clearing to false, not to an earlier value, is enough: Run returns at once while the flag is
  // set, so two of these never overlap.
  ~RunningFlag() { flag_ = false; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

ProgramCache::~ProgramCache() { Forget(); }

void ProgramCache::Forget() {
  for (uint32_t i = 0; i < count_; ++i) {
    delete entries_[i].program;
    entries_[i] = Entry{};
  }
  count_ = 0;
  arena_ = nullptr;
  context_ = nullptr;
  last_ = nullptr;
}

bool ProgramCache::Run(ExprEvaluator& evaluator, uint32_t node, ValueCell& out, int32_t& code) {
  if (!enabled || running_ || evaluator.folding || evaluator.stored.data != nullptr || evaluator.arena == nullptr) {
    return false;
  }
  if (arena_ != evaluator.arena || context_ != evaluator.context) {
    Forget();
    arena_ = evaluator.arena;
    context_ = evaluator.context;
  }
  // The program that ran last, as long as its tree is unchanged.
  if (last_ != nullptr && last_->node == node && last_->program != nullptr &&
      std::memcmp(last_->root, &last_->built, sizeof last_->built) == 0) {
    const RunningFlag running(running_);
    code = last_->program->Run(evaluator, out);
    return true;
  }
  Entry* entry = nullptr;
  for (uint32_t i = 0; i < count_ && entry == nullptr; ++i) {
    if (entries_[i].node == node) entry = &entries_[i];
  }
  if (entry == nullptr) {
    // Once all 16 entries are taken, further trees are walked until Forget empties the table.
    if (count_ < kEntries) entries_[count_++] = Entry{node, 1};
    return false;
  }
  CompiledProgram* program = ProgramOf(evaluator, *entry);
  if (program == nullptr) return false;
  last_ = entry;
  const RunningFlag running(running_);
  code = program->Run(evaluator, out);
  return true;
}

CompiledProgram* ProgramCache::ProgramOf(ExprEvaluator& evaluator, Entry& entry) {
  if (entry.program != nullptr) {
    if (std::memcmp(entry.root, &entry.built, sizeof entry.built) == 0) return entry.program;
    // The statement's records changed under the program: build afresh.
    delete entry.program;
    // Starting again at one use lets the increment below reach 2, so the rebuild happens in this
    // same call.
    entry = Entry{entry.node, 1};
  }
  if (entry.refused || ++entry.uses < 2) return nullptr;
  entry.root = evaluator.At(entry.node, sizeof(ExprNodeRecord));
  if (entry.root == nullptr) return nullptr;
  std::memcpy(&entry.built, entry.root, sizeof entry.built);
  auto* program = new (std::nothrow) CompiledProgram;
  if (program == nullptr) return nullptr;
  const RunningFlag building(running_);
  if (!BuildProgram(evaluator, entry.node, *program)) {
    delete program;
    // A refusal lasts until Forget, while a failed allocation above leaves the entry free to try
    // again at the next evaluation.
    entry.refused = true;
    return nullptr;
  }
  entry.program = program;
  return program;
}

}  // namespace trelun
