#pragma once
// Where a query result set hands its plain rows while the statement runs:
// the result-set writer of the connection encodes and sends them, so that
// a large SELECT never holds more than one batch. The writer reads the rows
// through the container's MoveFirst / NextRow.
#include <cstdint>

namespace trelun {

class CQueryDataID;

// What WriteRows gives back when the LIMIT of the result has been reached:
// the run stops and the result is complete.
inline constexpr int32_t kResultLimitReached = -6;

class IResultRowsWriter {
 public:
  // Encodes the rows the container holds; `final` for the last call of the
  // statement. kOk, kResultLimitReached, or a failure code.
  [[nodiscard]] virtual int32_t WriteRows(CQueryDataID& rows, bool final) = 0;

 protected:
  ~IResultRowsWriter() = default;
};

}  // namespace trelun
