// Long runs of one connective made balanced (see condition_balance.h).
#include "server/sql/front/condition_balance.h"

#include <vector>

#include "core/common/result_codes.h"
#include "core/session/condition_codes.h"
#include "core/session/statement_records.h"
#include "server/sql/front/expression_steps.h"

namespace trelun {
namespace {

struct Operand {
  uint8_t kind;
  uint32_t value;
};

// One run: the nodes joined by the run's connective, top first, and its
// operands from left to right.
struct Run {
  std::vector<uint32_t> nodes;
  std::vector<Operand> operands;
};

bool LoadNode(CServiceBson& arena, uint32_t offset, CondNodeRecord& node) {
  const uint8_t* place = RecordAddress(arena, offset);
  if (place == nullptr) return false;
  node = LoadRecord<CondNodeRecord>(place);
  return true;
}

// Collects the run under `top` without recursion: an operand joins the run
// when it is an unnegated node of the same connective.
void CollectRun(CServiceBson& arena, uint32_t top, uint8_t connective, Run& run) {
  std::vector<Operand> pending{{kCondOperandNode, top}};
  while (!pending.empty()) {
    const Operand at = pending.back();
    pending.pop_back();
    CondNodeRecord node{};
    const bool joins = at.kind == kCondOperandNode && LoadNode(arena, at.value, node) && node.connective == connective &&
                       (at.value == top || node.negation == 0) && node.right_kind != kNoRightOperand;
    if (!joins) {
      run.operands.push_back(at);
      continue;
    }
    run.nodes.push_back(at.value);
    pending.push_back({node.right_kind, node.right});  // the left operand is read first
    pending.push_back({node.left_kind, node.left});
  }
}

// Joins operands [first, last) under the run's node `nodes[next]` and the
// ones after it, halves first; returns the operand that stands for them.
Operand Join(CServiceBson& arena, const Run& run, uint8_t connective, uint8_t top_negation, size_t first, size_t last,
             size_t& next) {
  if (last - first == 1) return run.operands[first];
  const uint32_t offset = run.nodes[next];
  const uint8_t negation = next == 0 ? top_negation : 0;
  ++next;
  const size_t middle = first + (last - first) / 2;
  const Operand left = Join(arena, run, connective, top_negation, first, middle, next);
  const Operand right = Join(arena, run, connective, top_negation, middle, last, next);
  StoreRecord(RecordAddress(arena, offset),
              CondNodeRecord{left.kind, right.kind, negation, connective, left.value, right.value});
  return {kCondOperandNode, offset};
}

}  // namespace

int32_t BalanceConnectiveRuns(CServiceBson& arena, uint32_t root) {
  std::vector<uint32_t> tops{root};
  while (!tops.empty()) {
    const uint32_t top = tops.back();
    tops.pop_back();
    CondNodeRecord node{};
    if (!LoadNode(arena, top, node)) return kLogicStackIncorrect;
    if (node.right_kind == kNoRightOperand) {
      if (node.left_kind == kCondOperandNode) tops.push_back(node.left);
      continue;
    }
    Run run;
    CollectRun(arena, top, node.connective, run);
    const bool associative = node.connective == kConnectiveAnd || node.connective == kConnectiveOr;
    if (associative && run.operands.size() > kLongestUnbalancedRun) {
      size_t next = 0;
      Join(arena, run, node.connective, node.negation, 0, run.operands.size(), next);
    }
    for (const Operand& operand : run.operands) {
      if (operand.kind == kCondOperandNode) tops.push_back(operand.value);
    }
  }
  return kOk;
}

}  // namespace trelun
