#include "server/storage/transaction/redo_statement.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/document/document_head.h"
#include "core/document/received_document.h"
#include "core/session/service_bson.h"
#include "formats/redo_record.h"
#include "server/storage/transaction/redo_entry_lists.h"

namespace trelun {

int32_t LoadRedoStatement(std::span<const uint8_t> entry, std::vector<uint8_t>* body, uint32_t* length) {
  *length = 0;
  formats::RedoRecordHead head{};
  if (entry.size() < sizeof head + formats::kRedoEndTagSize || entry.size() > UINT32_MAX / 2) {
    return kRedoStatementDamaged;
  }
  std::memcpy(&head, entry.data(), sizeof head);
  uint32_t end_tag = 0;
  std::memcpy(&end_tag, entry.data() + entry.size() - formats::kRedoEndTagSize, sizeof end_tag);
  if (head.tag != formats::kRedoRecordTag || head.length != entry.size() || end_tag != formats::kRedoEndTag ||
      (head.kind >= kRedoFirstControlKind && head.kind <= kRedoLastControlKind)) {
    return kRedoStatementDamaged;
  }
  const auto document = static_cast<uint32_t>(entry.size() - formats::kRedoEndTagSize);
  if (document < kDocumentHeadSize) return kRedoStatementDamaged;
  // A buffer that held a statement before is used as it is: the work
  // areas behind the document are the arena's own bookkeeping, laid out
  // when it binds, so a recovery running statement after statement does
  // not clear (and page in) 160 KiB for each of them.
  try {
    body->resize(static_cast<size_t>(document) + CServiceBson::kWorkAreas);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  std::memcpy(body->data(), entry.data(), document);
  SetHeadTotalLength(body->data(), document);
  if (CheckReceivedDocument(body->data(), static_cast<uint32_t>(body->size())) != kOk) {
    body->clear();
    return kRedoStatementDamaged;
  }
  *length = document;
  return kOk;
}

}  // namespace trelun
