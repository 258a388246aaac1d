// The printer tables of the build, joined once. A family of records adds
// its two tables to the lists below.
#include <vector>

#include "core/session/statement_printer_records.h"

namespace trelun {
namespace {

template <typename Row>
std::vector<Row> Join(std::initializer_list<std::span<const Row>> tables) {
  std::vector<Row> rows;
  for (std::span<const Row> table : tables) rows.insert(rows.end(), table.begin(), table.end());
  return rows;
}

}  // namespace

std::span<const RecordPrinterRow> AllRecordPrinters() {
  static const std::vector<RecordPrinterRow> rows = Join<RecordPrinterRow>({
      CommonRecordPrinters(),
      QueryRecordPrinters(),
      SessionStatementPrinters(),
      InsertRecordPrinters(),
      UpdateDeleteRecordPrinters(),
      BinderRecordPrinters(),
  });
  return rows;
}

std::span<const FirstRecordRow> AllFirstRecords() {
  static const std::vector<FirstRecordRow> rows = Join<FirstRecordRow>({
      CommonFirstRecords(),
      QueryFirstRecords(),
      SessionStatementFirstRecords(),
      InsertFirstRecords(),
      UpdateDeleteFirstRecords(),
      BinderFirstRecords(),
  });
  return rows;
}

}  // namespace trelun
