#include "server/protocol/mysql/record_set_bson.h"

#include "core/common/result_codes.h"
#include "core/values/conversions/member_text.h"
#include "core/values/decimal/decimal_shown_scale.h"
#include "platform/clock.h"
#include "server/protocol/mysql/binary_row.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/statement_diagnostics.h"
#include "server/sql/exec/query_result_set.h"

namespace trelun::mysql {
namespace {

// The rows of a query result container, as the writer reads them.
class ContainerRows final : public ResultRowSource {
 public:
  explicit ContainerRows(CQueryDataID& rows) : rows_(rows) {}
  int32_t MoveFirst() override { return rows_.MoveFirst(); }
  int32_t NextRow(const ValueCell** row) override {
    const uint64_t* ids = nullptr;
    return rows_.NextRow(&ids, row);
  }
  uint32_t CellCount() const override { return rows_.SelectCount(); }
  bool Hidden(uint32_t cell) const override { return rows_.Item(cell).hidden != 0; }

 private:
  CQueryDataID& rows_;
};

}  // namespace

CRecordSetBson::CRecordSetBson(const ResultSessionView& session, uint8_t* sequence, ResultPacketSink& sink,
                               std::span<const ResultColumn> columns, uint16_t final_status,
                               ResultPacketBuffer* shared)
    : CProtocolBson(session, sequence, shared),
      sink_(sink),
      columns_(columns),
      final_status_(final_status),
      first_sequence_(*sequence) {}

int32_t CRecordSetBson::WriteRows(CQueryDataID& rows, bool final) {
  ContainerRows source(rows);
  return Write(source, final);
}

bool CRecordSetBson::PlaceColumnArrays(size_t columns) {
  const size_t n = columns + 1;
  if (columns <= kInlineColumns) {
    visible_cells_ = inline_columns_.visible_cells;
    types_ = inline_columns_.types;
    wire_types_ = inline_columns_.wire_types;
    scales_ = inline_columns_.scales;
    return true;
  }
  // The 4-byte cell numbers first, so each array starts aligned.
  static_assert(sizeof(ValueType) == 1 && sizeof(uint8_t) == 1 && sizeof(int8_t) == 1);
  column_room_.reset(new (std::nothrow) uint8_t[n * (sizeof(uint32_t) + 3)]);
  if (column_room_ == nullptr) return false;
  uint8_t* room = column_room_.get();
  visible_cells_ = reinterpret_cast<uint32_t*>(room);
  types_ = reinterpret_cast<ValueType*>(room + n * sizeof(uint32_t));
  wire_types_ = room + n * (sizeof(uint32_t) + 1);
  scales_ = reinterpret_cast<int8_t*>(room + n * (sizeof(uint32_t) + 2));
  return true;
}

int32_t CRecordSetBson::DecideTypes(ResultRowSource& rows) {
  if (!PlaceColumnArrays(columns_.size())) return kOutOfMemory;
  // Which cell of a row each visible column reads (hidden cells skipped).
  visible_count_ = 0;
  for (uint32_t cell = 0; cell < rows.CellCount() && visible_count_ < columns_.size(); ++cell) {
    if (!rows.Hidden(cell)) visible_cells_[visible_count_++] = cell;
  }
  for (size_t i = 0; i < columns_.size(); ++i) {
    types_[i] = columns_[i].static_type;
    scales_[i] = -1;
  }
  // The first row's values decide an expression's type where they have one.
  int32_t code = rows.MoveFirst();
  const ValueCell* row = nullptr;
  if (code == kOk) code = rows.NextRow(&row);
  if (code != kOk || row == nullptr) return code;
  for (size_t column = 0; column < visible_count_; ++column) {
    const ValueCell& value = row[visible_cells_[column]];
    if (value.type != ValueType::Null && value.type != ValueType::None) types_[column] = value.type;
    // A JSON result is text marked as JSON; the client is told it is JSON.
    if (value.IsJsonText()) types_[column] = ValueType::Json;
    // An ENUM or SET value that an expression passes on shows its members.
    if (IsMemberValue(value)) types_[column] = ValueType::Varchar;
    // A DECIMAL is described with the scale it is shown with (a quotient's
    // declared one).
    if (value.type == ValueType::Decimal) scales_[column] = static_cast<int8_t>(DeclaredScale(value));
  }
  if (kept_types_ != nullptr && kept_types_->size() == columns_.size()) {
    // A prepared statement's columns keep their types from one execution
    // to the next; one that binding could not type (an expression of marks
    // whose values were unknown) takes this execution's type, and keeps it.
    for (size_t column = 0; column < columns_.size(); ++column) {
      ValueType& kept = (*kept_types_)[column];
      if (kept == ValueType::None || kept == ValueType::Null) kept = types_[column];
      types_[column] = kept;
    }
  } else if (kept_types_ != nullptr) {
    kept_types_->assign(types_, types_ + columns_.size());
  }
  return kOk;
}

int32_t CRecordSetBson::Begin(ResultRowSource& rows) {
  if (columns_.empty() || columns_.size() > kMaxColumns) return kFailed;
  int32_t code = DecideTypes(rows);
  if (code == kOk) code = WriteColumnCount(columns_.size());
  for (size_t i = 0; i < columns_.size() && code == kOk; ++i) {
    ColumnDefinition definition = columns_[i].definition;
    if (columns_[i].expression) ExpressionFields(types_[i], &definition);
    if (columns_[i].expression && types_[i] == ValueType::Decimal && scales_[i] >= 0) {
      definition.decimals = static_cast<uint8_t>(scales_[i]);
    }
    // A binary row carries no bytes for a NULL-typed column: a column
    // whose values are not all known to be NULL goes as text.
    if (binary_rows_ && columns_[i].expression && definition.type == kTypeNull) {
      ExpressionFields(ValueType::Varchar, &definition);
    }
    wire_types_[i] = definition.type;
    code = WriteColumnDefinition(definition);
  }
  if (code == kOk && !deprecate_eof()) code = WriteEof(0, final_status_ & ~0x0008, false);
  begun_ = true;
  return code;
}

int32_t CRecordSetBson::WriteRow(const ValueCell* row) {
  // A row must carry a value for every column the client was told of.
  if (visible_count_ != columns_.size()) return kFailed;
  int32_t code = output_.BeginPacket();
  if (binary_rows_ && code == kOk) {
    code = WriteBinaryRow(*this, wire_types_, row, visible_cells_, visible_count_);
  }
  for (size_t column = 0; column < visible_count_ && code == kOk && !binary_rows_; ++column) {
    code = WriteColumnText(wire_types_[column], row[visible_cells_[column]]);
  }
  if (code != kOk) return code;
  output_.EndPacket();
  ++rows_written_;
  return kOk;
}

int32_t CRecordSetBson::Send() {
  if (output_.size() == 0) return kOk;
  if (!sink_.SendPackets(output_.bytes())) return kSendQueryResultsFailed;
  started_ = true;
  output_.Clear();
  return kOk;
}

int32_t CRecordSetBson::Fail(int32_t code, const ResultPacketBuffer::Mark& row_start) {
  if (started_) {
    // The client must read whole packets before the ERR that follows them.
    output_.Rewind(row_start);
    const int32_t sent = Send();
    if (sent != kOk) return sent;
  } else {
    // Nothing went out: the ERR takes the first sequence number.
    output_.Rewind({0, first_sequence_});
  }
  finished_ = true;
  return code;
}

uint16_t CRecordSetBson::ClosingStatus() const {
  const bool slow = stamps_ != nullptr && stamps_->start_ns != 0 &&
                    platform::MonotonicNs() - stamps_->start_ns > kSlowStatementNs;
  return slow ? final_status_ | kStatusQueryWasSlow : final_status_;
}

void CRecordSetBson::Abandon() {
  if (finished_) return;
  (void)Fail(kOk, output_.GetMark());
}

int32_t CRecordSetBson::Write(ResultRowSource& rows, bool final) {
  if (finished_) return kOk;
  if (!begun_) {
    const int32_t code = Begin(rows);
    if (code != kOk) return Fail(code, output_.GetMark());
  }
  ResultPacketBuffer::Mark mark = output_.GetMark();
  int32_t code = rows.MoveFirst();
  while (code == kOk) {
    mark = output_.GetMark();
    const ValueCell* row = nullptr;
    code = rows.NextRow(&row);
    if (code != kOk || row == nullptr) break;
    code = WriteRow(row);
    if (code == kOk && output_.size() > kEarlySendBytes) code = Send();
  }
  if (code != kOk) return Fail(code, mark);
  if (!final) return kOk;
  code = WriteEof(CurrentWarningCount(), ClosingStatus(), true);
  if (code == kOk) code = Send();
  finished_ = true;
  return code;
}

}  // namespace trelun::mysql

namespace trelun::mysql {

int32_t EncodeTextResult(const ResultSessionView& session, ResultPacketSink& sink,
                         std::span<const ResultColumn> columns, ResultRowSource& rows) {
  uint8_t sequence = 1;
  CRecordSetBson writer(session, &sequence, sink, columns, 0);
  return writer.Write(rows, true);
}

}  // namespace trelun::mysql
