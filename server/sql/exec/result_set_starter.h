#pragma once
// Where a statement with rows starts its result: the engine asks the
// starter for a writer over its visible columns and feeds it rows, while
// the query runs (IResultRowsWriter) or from a finished source; the
// protocol implements both and closes the result.
#include <cstdint>
#include <span>

#include "server/sql/exec/result_columns.h"
#include "server/sql/exec/result_row_source.h"
#include "server/sql/exec/result_rows_writer.h"

namespace trelun::mysql {

// The writer of one result set.
class ResultSetWriter : public IResultRowsWriter {
 public:
  // The rows of `rows`; `final` for the statement's last call.
  [[nodiscard]] virtual int32_t Write(ResultRowSource& rows, bool final) = 0;
  // After a failure: whether packets of the result already reached the
  // client.
  virtual bool started() const = 0;
  virtual uint32_t rows_written() const = 0;

 protected:
  ~ResultSetWriter() = default;
};

class ResultSetStarter {
 public:
  // The writer of the statement's result, with these visible columns (they
  // must stay valid until the statement ends); null without memory. One
  // result per statement: a second call gives the first writer again.
  virtual ResultSetWriter* StartResult(std::span<const ResultColumn> columns) = 0;

 protected:
  ~ResultSetStarter() = default;
};

}  // namespace trelun::mysql
