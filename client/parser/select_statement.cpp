// The SELECT statement of the client: its query expression, then the head's
// first block, lock mode, AS OF timestamp and change mark, and the
// statement's table-slot array, as the server's parser closes a query.
#include <cstddef>

#include "client/parser/parse_sql.h"
#include "client/parser/query_parsers.h"
#include "client/parser/query_words.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"

namespace trelun::client {
namespace {

constexpr uint8_t kChangesData = 1;
constexpr uint8_t kLocksRows = 255;
constexpr uint32_t kSlotAlignment = 4;

// One StatementTableSlot per table reference, in table-number order, on a
// 4-byte boundary; the catalogue's objects are the server binder's.
int32_t WriteTableSlots(ClientSqlParser& parser, StatementHeadRecord& head) {
  head.table_slots = 0;
  const uint32_t count = parser.TableRefCount();
  if (count == 0) return kOk;
  CBaseBson& document = parser.Document();
  const uint32_t used = document.Length() - document.BaseOffset();
  const uint32_t padding = (kSlotAlignment - used % kSlotAlignment) % kSlotAlignment;
  uint8_t* place = nullptr;
  uint32_t ignored = 0;
  if (int32_t rc = AllocClientBytes(document, padding, place, ignored); rc != kOk) return rc;
  uint32_t slots = 0;
  if (int32_t rc = NewRecord<StatementTableSlot>(parser, slots, count); rc != kOk) return rc;
  for (uint32_t i = 0; i < count; ++i) {
    EditRecordAt<StatementTableSlot>(parser, slots + i * sizeof(StatementTableSlot), [&](StatementTableSlot& s) {
      s.table_number = static_cast<uint8_t>(i + 1);
      s.block_number = parser.TableRefs()[i].block;
    });
  }
  head.table_slots = slots;
  return kOk;
}

}  // namespace

int32_t FinishQueryStatement(ClientSqlParser& parser, const QueryOutputs& out) {
  auto head = LoadRecord<StatementHeadRecord>(parser.Head());
  head.first_record = out.block;
  head.timestamp = out.as_of;
  head.lock_mode = out.lock_mode;
  if (out.sequence) {
    head.change_mark = kChangesData;
  } else if (out.lock_mode != 0) {
    head.change_mark = kLocksRows;
  }
  if (int32_t rc = WriteTableSlots(parser, head); rc != kOk) return rc;
  head.table_slot_count = static_cast<uint8_t>(parser.TableRefCount());
  StoreRecord(parser.Head(), head);
  return parser.FinishStatement();
}

int32_t ClientSqlParser::ParseSelect(const StatementCall& call) {
  TokenList tokens;
  if (int32_t rc = SplitWords(call.text, call.length, 0, tokens); rc != kOk) return rc;
  QueryRange range;
  range.end = tokens.count;
  range.pageNumber = pagingA_;
  range.pageSize = pagingB_;
  QueryOutputs out;
  if (int32_t rc = ParseSetOperations(*this, tokens, range, out); rc != kOk) return rc;
  return FinishQueryStatement(*this, out);
}

}  // namespace trelun::client
