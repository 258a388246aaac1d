#include "server/system/result_column_record.h"

#include "core/session/statement_records.h"

namespace trelun {

int AllocRecord68(CServiceBson& document, uint8_t*& record, uint32_t& position) {
  return AllocRecord(document, static_cast<uint32_t>(sizeof(ResultColumnRecord)), record, position);
}

}  // namespace trelun
