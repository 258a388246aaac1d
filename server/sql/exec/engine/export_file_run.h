#pragma once
// SELECT ... INTO OUTFILE / DUMPFILE: a query's rows written to a new file
// in the server's file folder. The rows go through the text-protocol
// result writer, so every value is written as a client would read it;
// its packets are cut back into values and those written as lines
// (export_file_lines.h), or for DUMPFILE the one row's values as they are,
// without separators. The file is made anew (never over an existing
// one), written through a buffer and synced before the statement's OK; a
// failure removes it.
#include <cstdint>
#include <span>
#include <string>

#include "core/text/column_charset.h"
#include "server/sql/exec/result_columns.h"
#include "server/sql/exec/result_row_source.h"
#include "server/sql/front/load_data_statement.h"

namespace trelun {

struct ExprEvaluator;
struct QueryBlock;
struct ServerFileSettings;

struct ExportFileTarget {
  std::string name;
  bool dump = false;
  LoadFileFormat format;
  // The character set the values are written in (binary: as they are).
  uint8_t charset = kBinaryCharsetId;
};

// The file a block names and how its rows are written. kOk, kBadArgument
// for a damaged record, kUnknownCharacterSet (`*unknown` names it).
[[nodiscard]] int32_t ReadExportTarget(const ExprEvaluator& evaluator, const QueryBlock& block,
                                       ExportFileTarget* target, std::string* unknown);

struct ExportFileRun {
  const ServerFileSettings* files = nullptr;
  std::span<const mysql::ResultColumn> columns;
  // What a failure is about (the file's path).
  std::string* error_argument = nullptr;
};

// Writes `rows` to the target's file; `*written` rows. kOk, kSecureFilePriv,
// kOutfileExists, kOutfileWriteFailed, kRecordNumberIncorrect (a DUMPFILE
// of more than one row), or the result writer's failure.
[[nodiscard]] int32_t WriteExportFile(const ExportFileRun& run, const ExportFileTarget& target,
                                      mysql::ResultRowSource& rows, uint64_t* written);

}  // namespace trelun
