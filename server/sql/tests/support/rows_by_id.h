#pragma once
// A record source over stored records kept by data id, for tests that read
// rows through IRecordSource; a missing id has no version the statement
// sees.
#include <map>
#include <vector>

#include "core/common/result_codes.h"
#include "server/sql/evaluator/record_source.h"

namespace trelun::testing {

class RowsById final : public IRecordSource {
 public:
  int32_t ReadRecord(RecordFetch& fetch) override {
    ++reads;
    last_asked = fetch.asked;
    fetch.found = fetch.asked;
    auto row = rows.find(fetch.asked);
    fetch.image = row == rows.end() ? nullptr : row->second.data();
    fetch.length = row == rows.end() ? 0 : static_cast<int32_t>(row->second.size());
    return kOk;
  }
  std::map<DataID, std::vector<uint8_t>> rows;
  int32_t reads = 0;
  DataID last_asked = 0;
};

}  // namespace trelun::testing
