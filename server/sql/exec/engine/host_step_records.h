#pragma once
// The new record of a row a write statement collected, as its step writes
// it. An inserted row's record is built from the values its INSERT saved
// with the row (never by evaluating the statement again), to the length
// computed when the row was collected. An updated row's record is its old
// image with the columns its UPDATE changed set to the values saved with
// the row.
#include <cstdint>

#include "server/storage/records/record_builder.h"
#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

// The record of the row of `head` from its saved values, over a table of
// `columns` (`field_count` of them its own columns: a slot past them is the
// extra JSON column). The record lies in a buffer of `buffers`.
[[nodiscard]] int32_t BuildRecordFromSavedValues(const CExecuteContext& context, const ObjectColumns& columns,
                                                 uint32_t field_count, uint8_t head_kind,
                                                 const RecordHeadRecord& head, IRecordBufferSource& buffers,
                                                 RecordView* record);

// The new record of the updated row of `head`: its old image (the head's)
// with each slot of its saved chain set to the saved value. A record
// shorter than the head's new length lowers that length.
[[nodiscard]] int32_t BuildUpdatedFromSavedValues(const CExecuteContext& context, const ObjectColumns& columns,
                                                  uint32_t field_count, uint8_t head_kind, RecordHeadRecord& head,
                                                  IRecordBufferSource& buffers, RecordView* record);

class HostStepRecords final : public IStepRecordSource {
 public:
  // Over the context's current table (the step bound it).
  [[nodiscard]] int32_t BuildInsertedRecord(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head,
                                            RecordView* record) override;
  [[nodiscard]] int32_t BuildUpdatedRecord(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head,
                                           RecordView* record) override;
};

}  // namespace trelun
