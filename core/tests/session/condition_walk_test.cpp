// The walks over stored expression trees and the mapping of assignments
// onto a table's columns, on hand-made records: order of visits, stopping,
// handles that lead outside, trees too deep, and chains that loop.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/condition_walk.h"
#include "core/session/statement_records.h"

namespace trelun {
namespace {

// Records appended to a byte buffer; position 0 is never handed out.
class Records {
 public:
  // Eight zero bytes come first, so the first record lands at offset 8 and 0 stays free to mean
  // "none", as in the next of the last assignment in a chain.
  Records() : bytes_(8, 0) {}
  template <typename R>
  uint32_t Add(const R& record) {
    // Records are named by offset and not by pointer, because the resize may move the bytes. They
    // are packed end to end without alignment, hence the memcpy.
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.resize(bytes_.size() + sizeof record);
    std::memcpy(bytes_.data() + at, &record, sizeof record);
    return at;
  }
  uint32_t Operand(uint8_t tag) {
    OperandRecord operand{};
    operand.kind = static_cast<uint8_t>(OperandKind::kColumn);
    // The tag is what Record later reads back from byte 4 of the stored operand, so a test can
    // tell from the tags which operands were visited and in which order.
    operand.column_number = tag;
    return Add(operand);
  }
  uint32_t Node(uint8_t left_kind, uint32_t left, uint8_t right_kind, uint32_t right) {
    ExprNodeRecord node{};
    node.left_kind = left_kind;
    node.right_kind = right_kind;
    node.left = left;
    node.right = right;
    return Add(node);
  }
  // A call whose arguments are operand records.
  uint32_t Call(const std::vector<uint32_t>& operands) {
    // The entries are added before the list head because their offsets must follow the head
    // without a gap. Adding an entry after the head would put its bytes where the walk expects an
    // offset. The count is a single byte, so a list can have at most 255 arguments.
    std::vector<uint32_t> entries;
    for (uint32_t operand : operands) entries.push_back(Add(FunctionArgEntry{kArgIsOperand, {}, operand}));
    FunctionArgList head{};
    head.count = static_cast<uint8_t>(entries.size());
    const uint32_t list = Add(head);
    for (uint32_t entry : entries) Add(entry);
    return Node(kOperandIsCall, list, kNoRightOperand, 0);
  }
  // A call of `code` whose arguments are operand records (kArgIsOperand)
  // or nodes (kArgIsNode).
  uint32_t CallOf(uint8_t code, const std::vector<std::pair<uint8_t, uint32_t>>& args) {
    // Same layout as in Call: entries first, then the head, then the entry offsets directly behind
    // it. Here each entry carries its own kind, so an argument may be a whole subtree, and the
    // node gets the function code.
    std::vector<uint32_t> entries;
    for (const auto& [kind, at] : args) entries.push_back(Add(FunctionArgEntry{kind, {}, at}));
    FunctionArgList head{};
    head.count = static_cast<uint8_t>(entries.size());
    const uint32_t list = Add(head);
    for (uint32_t entry : entries) Add(entry);
    ExprNodeRecord node{};
    node.op = code;
    node.left_kind = kOperandIsCall;
    node.right_kind = kNoRightOperand;
    node.left = list;
    return Add(node);
  }
  // The view holds a raw pointer into the vector, so an Add that grows the vector leaves it
  // dangling. The tests take a fresh view for each call for that reason.
  ExprBytes View() { return ExprBytes{bytes_.data(), static_cast<uint32_t>(bytes_.size())}; }

 private:
  std::vector<uint8_t> bytes_;
};

struct Visits {
  std::vector<uint8_t> tags;
  size_t stop_after = 0;  // 0: never
};

// The visitor passed to WalkExpressionTree. It notes the tag of value operands that lie inside the
// bytes and passes over other kinds. Reaching stop_after sets the flag but still returns kOk,
// since stopping early is not a failure.
int32_t Record(const ExprBytes& expr, uint8_t kind, uint32_t position, bool* stop, void* context) {
  auto* visits = static_cast<Visits*>(context);
  const uint8_t* operand = expr.At(position, sizeof(OperandRecord));
  if (kind == kOperandIsValue && operand != nullptr) visits->tags.push_back(operand[4]);
  if (visits->stop_after != 0 && visits->tags.size() == visits->stop_after) *stop = true;
  return kOk;
}

TEST(ExpressionWalk, VisitsEveryOperandInOrder) {
  Records r;
  // (a + f(b, c)) * d
  const uint32_t call = r.Call({r.Operand(2), r.Operand(3)});
  // The operands are stored in the order 2, 3, 1, 4, while the expected visits are 1, 2, 3, 4. The
  // walk must therefore follow the tree, left side before right and arguments in list order, and
  // not the layout in memory.
  const uint32_t sum = r.Node(kOperandIsValue, r.Operand(1), kOperandIsNode, call);
  const uint32_t root = r.Node(kOperandIsNode, sum, kOperandIsValue, r.Operand(4));
  Visits visits;
  bool stop = false;
  ASSERT_EQ(WalkExpressionTree(r.View(), root, Record, &stop, &visits), kOk);
  EXPECT_EQ(visits.tags, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ExpressionWalk, StopsWhenTheFlagIsSet) {
  Records r;
  const uint32_t call = r.Call({r.Operand(1), r.Operand(2), r.Operand(3)});
  // The flag is raised inside the argument list of the left side. It must end the list before
  // operand 3 and also keep the root from going on to operand 4 on its right.
  const uint32_t root = r.Node(kOperandIsNode, call, kOperandIsValue, r.Operand(4));
  Visits visits;
  visits.stop_after = 2;  // the list's second entry sets the flag
  bool stop = false;
  ASSERT_EQ(WalkExpressionTree(r.View(), root, Record, &stop, &visits), kOk);
  EXPECT_EQ(visits.tags, (std::vector<uint8_t>{1, 2}));
  EXPECT_TRUE(stop);
}

TEST(ExpressionWalk, HandlesLeadingOutsideAreSkipped) {
  Records r;
  FunctionArgList huge{};
  // 200 offsets of four bytes need 800 bytes, far more than the buffer has, so the whole list is
  // passed over.
  huge.count = 200;  // more offsets than the bytes hold
  const uint32_t list = r.Add(huge);
  const uint32_t call = r.Node(kOperandIsCall, list, kNoRightOperand, 0);
  const uint32_t root = r.Node(kOperandIsNode, call, kOperandIsNode, 0x7FFFFFF0u);
  // The left handle has its top bit set and lies far outside the bytes. It is skipped without an
  // error and the right side is still visited, which is why 9 is the one tag recorded.
  const uint32_t temp = r.Node(kOperandIsNode, 0x80000010u, kOperandIsValue, r.Operand(9));
  Visits visits;
  bool stop = false;
  EXPECT_EQ(WalkExpressionTree(r.View(), root, Record, &stop, &visits), kOk);
  EXPECT_EQ(WalkExpressionTree(r.View(), temp, Record, &stop, &visits), kOk);
  EXPECT_EQ(visits.tags, (std::vector<uint8_t>{9}));
}

TEST(ExpressionWalk, TreesTooDeepAreRefused) {
  for (uint32_t depth : {kMaxExpressionDepth - 1, kMaxExpressionDepth + 1}) {
    Records r;
    uint32_t node = r.Node(kOperandIsValue, r.Operand(1), kNoRightOperand, 0);
    // The innermost node already counts as depth 1, so the loop starts at 1 and the chain ends up
    // exactly depth nodes long. One level below the limit passes, one above it is refused.
    for (uint32_t i = 1; i < depth; ++i) node = r.Node(kOperandIsNode, node, kNoRightOperand, 0);
    Visits visits;
    bool stop = false;
    EXPECT_EQ(WalkExpressionTree(r.View(), node, Record, &stop, &visits),
              depth <= kMaxExpressionDepth ? kOk : kInvalidExpression)
        << depth;
  }
  // A node that names itself is a loop, not a tree.
  Records r;
  // A node's offset is known only after Add, so the node is stored with a placeholder and then
  // overwritten with one that points at itself. The walk must end with the same code as for a tree
  // too deep.
  const uint32_t self = r.Node(kOperandIsNode, 0, kNoRightOperand, 0);
  ExprNodeRecord looped{};
  looped.left_kind = kOperandIsNode;
  looped.right_kind = kNoRightOperand;
  looped.left = self;
  std::memcpy(r.View().At(self, sizeof looped), &looped, sizeof looped);
  Visits visits;
  bool stop = false;
  EXPECT_EQ(WalkExpressionTree(r.View(), self, Record, &stop, &visits), kInvalidExpression);
}

// Assignments of a 3-column object whose column 2 is generated.
bool SecondIsGenerated(const void*, uint32_t column) { return column == 2; }

// Takes the offset of the following assignment, so a chain is built from its last element to its
// first; 0 ends it.
uint32_t Assignment(Records& r, uint8_t column, int32_t object, uint32_t next) {
  BoundAssignment a{};
  a.column = column;
  a.object_id = object;
  a.next = next;
  return r.Add(a);
}

// Function codes that CallOf stores in op. The first three are counted as aggregates in the test
// below, kAbs is not.
constexpr uint8_t kSum = 84;
constexpr uint8_t kCount = 80;
constexpr uint8_t kMax = 83;
constexpr uint8_t kAbs = 61;

struct Collected {
  std::vector<uint32_t> steps;
  uint32_t aggregates = 0;
  int32_t code = 0;
};

Collected Collect(Records& r, uint32_t root, uint32_t capacity) {
  Collected c;
  // One element more than the capacity told to the collector: data() stays a usable pointer even
  // for capacity 0, and a write at index capacity would still land inside the vector. The resize
  // below then keeps just the reported steps.
  c.steps.assign(capacity + 1, 0);
  uint32_t count = 0;
  c.code = CollectAggregateSteps(r.View(), root, c.steps.data(), capacity, &count, &c.aggregates);
  c.steps.resize(count);
  return c;
}

// SUM(a) + COUNT(b): two steps, two aggregates; SUM(a + MAX(b)): both
// aggregates counted, MAX's step alone; ABS(MAX(a)) finds MAX inside a
// plain call; a full array stops the walk.
TEST(AggregateSteps, AggregatesInsideAndBesideEachOther) {
  Records r;
  const uint32_t sum = r.CallOf(kSum, {{kArgIsOperand, r.Operand(1)}});
  const uint32_t count = r.CallOf(kCount, {{kArgIsOperand, r.Operand(2)}});
  const uint32_t plus = r.Node(kOperandIsNode, sum, kOperandIsNode, count);
  Collected c = Collect(r, plus, 8);
  EXPECT_EQ(c.code, kOk);
  EXPECT_EQ(c.steps, (std::vector<uint32_t>{sum, count}));
  EXPECT_EQ(c.aggregates, 2u);

  const uint32_t max = r.CallOf(kMax, {{kArgIsOperand, r.Operand(2)}});
  const uint32_t inner = r.Node(kOperandIsValue, r.Operand(1), kOperandIsNode, max);
  const uint32_t outer = r.CallOf(kSum, {{kArgIsNode, inner}});
  c = Collect(r, outer, 8);
  // SUM contains another aggregate, so it is counted but is not a step itself; a step is an
  // aggregate with no other inside it.
  EXPECT_EQ(c.steps, (std::vector<uint32_t>{max}));
  EXPECT_EQ(c.aggregates, 2u);

  const uint32_t abs = r.CallOf(kAbs, {{kArgIsNode, max}});
  c = Collect(r, abs, 8);
  EXPECT_EQ(c.steps, (std::vector<uint32_t>{max}));
  EXPECT_EQ(c.aggregates, 1u);

  // SUM takes the one place and COUNT finds none. The steps gathered before the error stay in the
  // array.
  c = Collect(r, plus, 1);
  EXPECT_EQ(c.code, kTooManyAggregateSteps);
  EXPECT_EQ(c.steps, (std::vector<uint32_t>{sum}));
}

TEST(AssignmentMapping, ColumnsOfTheObject) {
  Records r;
  const uint32_t json = Assignment(r, kJsonDocumentColumn, 100, 0);
  const uint32_t beyond = Assignment(r, 9, 100, json);
  const uint32_t generated = Assignment(r, 2, 100, beyond);
  const uint32_t third = Assignment(r, 3, 100, generated);
  const uint32_t first = Assignment(r, 1, 100, third);
  const AssignmentTarget target{100, 3, SecondIsGenerated, nullptr};
  // Three columns need four slots: column n goes to slot n - 1, and the last slot takes the
  // assignment to kJsonDocumentColumn. The 7s show that unassigned slots are really cleared.
  // Column 9 is beyond the object's three and lands nowhere.
  uint32_t slots[4] = {7, 7, 7, 7};
  ASSERT_EQ(MapAssignmentsToFields(r.View(), target, first, slots, false), kOk);
  EXPECT_EQ(slots[0], first);
  EXPECT_EQ(slots[1], 0u) << "a generated column is never assigned";
  EXPECT_EQ(slots[2], third);
  EXPECT_EQ(slots[3], json);
}

TEST(AssignmentMapping, OtherObjectsOnly) {
  Records r;
  const uint32_t second = Assignment(r, 2, 200, 0);
  const uint32_t first = Assignment(r, 1, 200, second);
  const AssignmentTarget target{100, 3, nullptr, nullptr};
  uint32_t slots[4];
  // With false, assignments to object 200 do not count for object 100, yet the slots are cleared
  // before the call fails. With true the object is not compared and column 2 fills slot 1. An
  // empty chain fails either way.
  EXPECT_EQ(MapAssignmentsToFields(r.View(), target, first, slots, false), kNoAssignmentForObject);
  EXPECT_EQ(slots[0], 0u);
  EXPECT_EQ(MapAssignmentsToFields(r.View(), target, first, slots, true), kOk);
  EXPECT_EQ(slots[1], second);
  EXPECT_EQ(MapAssignmentsToFields(r.View(), target, 0, slots, true), kNoAssignmentForObject);
}

TEST(AssignmentMapping, LoopingChainEnds) {
  Records r;
  const uint32_t first = Assignment(r, 1, 100, 0);
  BoundAssignment looped{};
  std::memcpy(&looped, r.View().At(first, sizeof looped), sizeof looped);
  looped.next = first;
  std::memcpy(r.View().At(first, sizeof looped), &looped, sizeof looped);
  const AssignmentTarget target{100, 3, nullptr, nullptr};
  uint32_t slots[4];
  // The assignment is its own next. Its column is mapped, and the walk must then end with kOk
  // instead of going round again.
  EXPECT_EQ(MapAssignmentsToFields(r.View(), target, first, slots, false), kOk);
  EXPECT_EQ(slots[0], first);
}

}  // namespace
}  // namespace trelun
