#pragma once
// CRecordSetBson: one text-protocol result set. The column count, the
// column definitions (an expression column described by the type of its
// first value), the EOF unless the client set CLIENT_DEPRECATE_EOF, the
// rows, and the final EOF or OK. It takes rows in batches, from the query
// result container while the query runs (IResultRowsWriter) or from any
// row source, and sends what it encoded whenever more than 32 MiB piled up,
// so a large result never sits in memory whole.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "server/protocol/mysql/protocol_bson.h"
#include "server/system/sessions/query_profiles.h"
#include "server/sql/exec/result_rows_writer.h"
#include "server/sql/exec/result_row_source.h"
#include "server/sql/exec/result_set_starter.h"
#include "server/sql/exec/text_result_encoder.h"

namespace trelun::mysql {

class CRecordSetBson final : public CProtocolBson, public ResultSetWriter {
 public:
  // Encoded bytes kept before they are sent.
  static constexpr size_t kEarlySendBytes = 0x2000000;
  // More columns than a result can describe.
  static constexpr size_t kMaxColumns = kMaxResultColumns;

  // columns: the visible columns, in order (they must outlive the writer).
  // final_status: the status flags of the closing packet (with 0x0008 when
  // another result follows).
  // shared: as CProtocolBson's.
  CRecordSetBson(const ResultSessionView& session, uint8_t* sequence, ResultPacketSink& sink,
                 std::span<const ResultColumn> columns, uint16_t final_status, ResultPacketBuffer* shared = nullptr);

  // The container's batches; `final` for the statement's last call.
  // The statement's stamps: a result whose statement has run longer than
  // a minute when it closes says so in its closing status (0x0800).
  void SetStamps(const StatementStamps* stamps) { stamps_ = stamps; }
  // Rows in the binary protocol (binary_row.h), for prepared statements;
  // set before the first row.
  void SetBinaryRows(bool binary) { binary_rows_ = binary; }
  // The column types of the first result with rows of the statement: an
  // empty `kept` takes them, a filled one (of as many columns) decides
  // them, so a client sees the same columns whatever a row holds. Null:
  // every result decides its own.
  void KeepColumnTypes(std::vector<ValueType>* kept) { kept_types_ = kept; }

  [[nodiscard]] int32_t WriteRows(CQueryDataID& rows, bool final) override;
  [[nodiscard]] int32_t Write(ResultRowSource& rows, bool final) override;

  // The statement failed outside the writer: a result that has started
  // sends the whole packets it holds (the ERR follows them); one that has
  // not sends nothing. Nothing more is written.
  void Abandon();

  // After a failure: whether packets of the result already reached the
  // client (the error must then follow them as an ERR; nothing else is
  // sent for the result).
  bool started() const override { return started_; }
  bool finished() const { return finished_; }
  uint32_t rows_written() const override { return rows_written_; }
  // The column types the definitions were written with.
  ValueType column_type(size_t column) const { return types_[column]; }

 private:
  [[nodiscard]] int32_t Begin(ResultRowSource& rows);
  [[nodiscard]] int32_t DecideTypes(ResultRowSource& rows);
  [[nodiscard]] int32_t WriteRow(const ValueCell* row);
  [[nodiscard]] int32_t Send();
  // A failure: whole packets encoded so far go out when the result has
  // started (the row being written is dropped), else nothing does.
  [[nodiscard]] int32_t Fail(int32_t code, const ResultPacketBuffer::Mark& row_start);

  uint16_t ClosingStatus() const;

  ResultPacketSink& sink_;
  const StatementStamps* stamps_ = nullptr;
  std::span<const ResultColumn> columns_;
  uint16_t final_status_;
  uint8_t first_sequence_;
  // Points the four column arrays below at room for `columns` + 1
  // entries: the writer's own for a result of up to kInlineColumns columns
  // (a writer is made for every result, and most have few columns), else
  // one allocation. False without memory.
  [[nodiscard]] bool PlaceColumnArrays(size_t columns);

  // One per visible column; at most kMaxColumns.
  ValueType* types_ = nullptr;
  // The MySQL type each column definition announced (binary rows follow it).
  uint8_t* wire_types_ = nullptr;
  // The fraction digits the first row shows of a DECIMAL expression (its
  // declared scale), -1 for other columns.
  int8_t* scales_ = nullptr;
  // The cell each visible column reads; rows of a source with fewer
  // visible cells than columns are refused (1).
  uint32_t* visible_cells_ = nullptr;
  static constexpr size_t kInlineColumns = 16;
  struct InlineColumnArrays {
    uint32_t visible_cells[kInlineColumns + 1];
    ValueType types[kInlineColumns + 1];
    uint8_t wire_types[kInlineColumns + 1];
    int8_t scales[kInlineColumns + 1];
  };
  InlineColumnArrays inline_columns_;
  std::unique_ptr<uint8_t[]> column_room_;  // the arrays of a wider result
  size_t visible_count_ = 0;
  bool binary_rows_ = false;
  std::vector<ValueType>* kept_types_ = nullptr;
  bool begun_ = false;
  bool started_ = false;
  bool finished_ = false;
  uint32_t rows_written_ = 0;
};

// The text-protocol encoding of `rows` with these columns into `sink`, for
// a session of `session`'s character sets (TextResultEncoder).
[[nodiscard]] int32_t EncodeTextResult(const ResultSessionView& session, ResultPacketSink& sink,
                                       std::span<const ResultColumn> columns, ResultRowSource& rows);

}  // namespace trelun::mysql
