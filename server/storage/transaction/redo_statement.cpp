#include "server/storage/transaction/redo_statement.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/document/document_head.h"
#include "core/document/received_document.h"
#include "core/session/service_bson.h"
#include "formats/redo_record.h"
#include "formats/redo_zero_runs.h"
#include "server/storage/transaction/redo_entry_lists.h"

namespace trelun {

namespace {

// The plain document of a packed record into `body` (its work areas behind
// it); the document's length, 0 when the record does not unpack.
uint32_t UnpackDocument(std::span<const uint8_t> entry, std::vector<uint8_t>* body) {
  formats::RedoPackedHead front{};
  if (entry.size() < sizeof front + formats::kRedoEndTagSize) return 0;
  std::memcpy(&front, entry.data(), sizeof front);
  const uint32_t document = front.document_length;
  if (document < kDocumentHeadSize || document > formats::kRedoPackedDocumentLimit) return 0;
  body->assign(static_cast<size_t>(document) + CServiceBson::kWorkAreas, 0);  // bad_alloc: the caller's
  constexpr size_t kPlainHead = sizeof(formats::RedoRecordHead);
  std::memcpy(body->data(), entry.data(), kPlainHead);
  const uint32_t tag = formats::kRedoRecordTag;  // the document as it was written
  std::memcpy(body->data() + offsetof(formats::RedoRecordHead, tag), &tag, sizeof tag);
  const auto packed = entry.subspan(sizeof front, entry.size() - sizeof front - formats::kRedoEndTagSize);
  if (!formats::UnpackZeroRuns(packed, std::span<uint8_t>(body->data() + kPlainHead, document - kPlainHead))) {
    return 0;
  }
  return document;
}

}  // namespace

int32_t LoadRedoStatement(std::span<const uint8_t> entry, std::vector<uint8_t>* body, uint32_t* length) {
  *length = 0;
  body->clear();
  formats::RedoRecordHead head{};
  if (entry.size() < sizeof head + formats::kRedoEndTagSize || entry.size() > UINT32_MAX / 2) {
    return kRedoStatementDamaged;
  }
  std::memcpy(&head, entry.data(), sizeof head);
  uint32_t end_tag = 0;
  std::memcpy(&end_tag, entry.data() + entry.size() - formats::kRedoEndTagSize, sizeof end_tag);
  if (!formats::IsRedoRecordTag(head.tag) || head.length != entry.size() || end_tag != formats::kRedoEndTag ||
      (head.kind >= kRedoFirstControlKind && head.kind <= kRedoLastControlKind)) {
    return kRedoStatementDamaged;
  }
  uint32_t document = 0;
  try {
    if (head.tag == formats::kRedoPackedRecordTag) {
      document = UnpackDocument(entry, body);
    } else {
      document = static_cast<uint32_t>(entry.size() - formats::kRedoEndTagSize);
      if (document >= kDocumentHeadSize) {
        body->assign(static_cast<size_t>(document) + CServiceBson::kWorkAreas, 0);
        std::memcpy(body->data(), entry.data(), document);
      }
    }
  } catch (const std::bad_alloc&) {
    body->clear();
    return kOutOfMemory;
  }
  if (document < kDocumentHeadSize) {
    body->clear();
    return kRedoStatementDamaged;
  }
  SetHeadTotalLength(body->data(), document);
  if (CheckReceivedDocument(body->data(), static_cast<uint32_t>(body->size())) != kOk) {
    body->clear();
    return kRedoStatementDamaged;
  }
  *length = document;
  return kOk;
}

}  // namespace trelun
