/*
 * Finds the text of a result code by binary search in constant tables compiled into this unit. The
 * narrow and wide lookups share FindRow and differ in the table searched and the fallback text.
 * Returned pointers refer to static storage, so callers must not free them.
 */
#include "core/messages/message_tables.h"

#include <iterator>

namespace trelun {
namespace {

#include "core/messages/message_table_data.inc"

// These compare row counts only, not codes or their order.
static_assert(std::size(kEnglishRecords) == std::size(kChineseRecords));
static_assert(std::size(kEnglishRecords) == std::size(kWideRecords));

// Binary search over the row indices, as every lookup of a code does.
// Returns the row's index, or -1 when the code has no row.
template <typename Record>
int FindRow(std::span<const Record> rows, std::int32_t code) {
  // Rows must ascend by code. Among codes 10, 20, 30, 40, 50, a search for 40 tries row 2, then
  // row 3. An empty table gives -1 at once.
  int lo = 0;
  int hi = static_cast<int>(rows.size()) - 1;
  while (hi >= lo) {
    int mid = (lo + hi) / 2;
    if (rows[mid].code == code) return mid;
    if (code < rows[mid].code) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

}  // namespace

std::span<const ErrorCodeRecord> ErrorCodeText(MessageTable table) {
  if (table == MessageTable::English) return kEnglishRecords;
  return kChineseRecords;
}

std::span<const ErrorCodeRecordW> ErrorCodeTextW() { return kWideRecords; }

const char* GetErrorText(MessageTable table, std::int32_t code) {
  std::span<const ErrorCodeRecord> rows = ErrorCodeText(table);
  int row = FindRow(rows, code);
  if (row >= 0) return rows[row].text;
  return table == MessageTable::English ? kUnknownErrorEnglish : kUnknownErrorChinese;
}

const char16_t* GetErrorTextW(std::int32_t code) {
  std::span<const ErrorCodeRecordW> rows = ErrorCodeTextW();
  int row = FindRow(rows, code);
  return row >= 0 ? rows[row].text : kUnknownErrorWide;
}

}  // namespace trelun
