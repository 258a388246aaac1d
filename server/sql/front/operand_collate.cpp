#include "server/sql/front/operand_collate.h"

#include "core/catalog_base/column_collation.h"
#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/collation_ids.h"
#include "core/values/cell/text_order_of.h"
#include "core/values/cell/value_cell.h"
#include "server/sql/front/charset_words.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

constexpr uint8_t kBinarySet = 63;  // _binary'..'

// The character set a quoted string carries: its introducer's, else the
// connection's; 0 where no set is its own (BINARY applied to it).
uint8_t QuotedStringCharset(const OperandRecord& literal, uint8_t connection_collation) {
  switch (literal.introducer) {
    case 0: return CharsetOfCollationId(connection_collation);
    case kBinarySet: return kBinarySet;
    default: return CharsetOfCollationId(literal.introducer);
  }
}

}  // namespace

int32_t ReadOperandCollate(ExprParseState& state, uint32_t offset, int32_t at, uint8_t& collation) {
  if (int32_t rc = LookUpCollationWord(*state.parser, *state.tokens, at, collation); rc != kOk) return rc;
  uint8_t* place = RecordAddress(*state.arena, offset);
  if (place == nullptr) return kOutOfMemory;
  auto operand = LoadRecord<OperandRecord>(place);
  if (operand.kind == static_cast<uint8_t>(OperandKind::kColumn)) {
    operand.introducer = collation;
  } else if (operand.kind == static_cast<uint8_t>(OperandKind::kLiteral) && operand.string_literal != 0) {
    const uint8_t charset = QuotedStringCharset(operand, state.parser->Collation());
    if (charset != 0 && CharsetOfCollationId(collation) != charset) {
      return RefuseCollationOfOtherSet(*state.parser, at, collation, charset);
    }
    operand.introducer = CollationByteOf(CollationTextOrder(collation));
  }
  StoreRecord(place, operand);
  return kOk;
}

}  // namespace trelun
