#pragma once
// The producers of the catalogue views: the user objects of a database
// (V$OBJECT, V$SCHEMATABLE), the system views (V$DICTIONARY), the
// databases a session may see (V$SCHEMATA), the open data files
// (V$DATAFILE), the sequences (V$SEQUENCE) and the authority records
// (V$AUTHORITY). Each walks what the dictionary, the data-file table and
// the user table hold at that moment, on the frame of system_view_frame.h.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

// Kind texts of the data-file records.
const char* FileKindName(uint8_t file_kind);

[[nodiscard]] int32_t FillObjectView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillSchemaTableView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillDictionaryView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillSchemataView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillDataFileView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillSequenceView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);
[[nodiscard]] int32_t FillAuthorityView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
