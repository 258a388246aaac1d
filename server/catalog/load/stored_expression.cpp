#include "server/catalog/load/stored_expression.h"

#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/condition_walk.h"
#include "core/session/statement_records.h"
#include "formats/layout_field.h"
#include "server/catalog/load/value_node.h"

namespace trelun {
namespace {

static_assert(sizeof(ValueNodeHead) == sizeof(OperandRecord));
static_assert(offsetof(ValueNodeHead, text_length) == offsetof(OperandRecord, length));

// The deepest nesting a parsed statement can hold.
constexpr uint32_t kMaxNesting = 256;
constexpr uint32_t kPositionNowhere = 0x80000000u;

struct ConvertContext {
  uint8_t* converted;  // one byte per expression byte: 1 where a node was converted
  uint32_t depth;
  uint32_t visits_left;
};

bool LeadsNowhere(uint32_t position) { return position == 0 || (position & kPositionNowhere) != 0; }

int32_t ConvertValueNode(const ExprBytes& expr, uint32_t position, ConvertContext& context) {
  if (LeadsNowhere(position)) return kOk;
  uint8_t* node = expr.At(position, sizeof(OldValueNodeHead));
  if (node == nullptr) return kBlockDataStructSizeMismatch;
  if (context.converted[position] != 0) return kOk;
  const int32_t text_length = LAYOUT_LOAD(node, OldValueNodeHead, text_length);
  if (text_length < 0 || int64_t{position} + int64_t{sizeof(OldValueNodeHead)} + text_length > expr.size) {
    return kBlockDataStructSizeMismatch;
  }
  OldValueNodeHead old;
  std::memcpy(&old, node, sizeof old);
  ValueNodeHead head{};
  head.type = old.type;
  head.flag = old.flag != 0 ? 1 : 0;
  const uint8_t attributes[6] = {old.attribute5, old.attribute6, old.attribute2,
                                 old.attribute7, old.attribute8, old.attribute10};
  std::memcpy(head.attributes, attributes, sizeof attributes);
  head.payload_low = old.payload_low;
  head.payload_high = old.payload_high;
  head.current = 1;
  head.text_length = old.text_length;
  std::memmove(node + sizeof head, node + sizeof old, static_cast<size_t>(text_length));
  std::memcpy(node, &head, sizeof head);
  context.converted[position] = 1;
  return kOk;
}

int32_t ConvertNode(const ExprBytes& expr, uint32_t node, ConvertContext& context);

int32_t ConvertOperand(const ExprBytes& expr, uint8_t kind, uint32_t position, bool*, void* memory) {
  auto& context = *static_cast<ConvertContext*>(memory);
  if (context.visits_left == 0) return kInvalidData;
  --context.visits_left;
  if (kind == kOperandIsNode) return ConvertNode(expr, position, context);
  if (kind == kOperandIsValue) return ConvertValueNode(expr, position, context);
  return kOk;
}

int32_t ConvertNode(const ExprBytes& expr, uint32_t node, ConvertContext& context) {
  const uint8_t* place = expr.At(node, sizeof(ExprNodeRecord));
  if (place == nullptr) return kOk;
  if (context.depth == kMaxNesting) return kInvalidData;
  ++context.depth;
  bool stop = false;
  int32_t result = WalkConditionTree(expr, node, &ConvertOperand, &stop, &context);
  // The walk gives a call's arguments only; its right operand is a value
  // or node of its own.
  const auto record = LoadRecord<ExprNodeRecord>(place);
  if (result == kOk && record.left_kind == kOperandIsCall) {
    result = ConvertOperand(expr, record.right_kind, record.right, &stop, &context);
  }
  --context.depth;
  return result;
}

}  // namespace

int32_t ConvertStoredExpression(uint8_t* bytes, int32_t length, uint32_t root) {
  if (bytes == nullptr || length <= 0) return kOk;
  auto* converted = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length), 1));
  if (converted == nullptr) return kOutOfMemory;
  const ExprBytes expr{bytes, static_cast<uint32_t>(length)};
  ConvertContext context{converted, 0, static_cast<uint32_t>(length)};
  const int32_t result = ConvertNode(expr, root, context);
  std::free(converted);
  return result;
}

}  // namespace trelun
