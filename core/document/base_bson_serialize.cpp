// The serialised form of a document: the main data from offset 0, then every
// section outside it in number order, each its used size long and chained by
// its next field; the head words of the first record describe the layout.
#include <cstring>

#include "core/common/dcheck.h"
#include "core/document/base_bson.h"
#include "core/document/document_head.h"
#include "core/memory/memory_results.h"

namespace trelun {

using namespace memory_result;

uint32_t CBaseBson::UsedSizeOf(const uint8_t* section) const {
  const SectionCursor* cursor = CursorOf(SectionKindOf(section));
  if (cursor != nullptr && cursor->section == section) return cursor->used;
  return SectionUsedSize(section);
}

void CBaseBson::SetSectionOffsets() { ChainSectionsBehindMain(0); }

// The section that is still being filled gets its fill written each time, so
// a document may be sent, grown and sent again.
void CBaseBson::ChainSectionsBehindMain(uint32_t received) {
  const uint32_t count = m_Fill.sectionCount;
  TRELUN_DCHECK(received <= count);
  if (received != 0 && received != count) SetSectionNext(m_pSectionTable[received - 1], m_Fill.length);
  uint32_t running = m_Fill.length;
  for (uint32_t i = received; i < count; ++i) {
    uint8_t* section = m_pSectionTable[i];
    const uint32_t used = UsedSizeOf(section);
    SetSectionUsedSize(section, used);
    const bool last = i + 1 == count;
    SetSectionNext(section, last ? 0 : running + used);
    running += used;
  }
}

// The end offset keeps to the low 16 bits: a section filled to 65536 bytes
// must not spill into the count.
uint32_t CBaseBson::GetCurrentSectionHandle() const {
  const CBaseBson* root = Root();
  const uint16_t count = root->m_Fill.sectionCount;
  if (count == 0) return 0;
  return MakeSectionHandle(count, root->UsedSizeOf(root->m_pSectionTable[count - 1]));
}

int CBaseBson::PrepareForSend() {
  if (m_pData == nullptr || m_Fill.length < kDocumentHeadSize) return kBadArgument;
  SetSectionOffsets();
  uint8_t* head = m_pData;
  SetHeadTotalLength(head, GetSerializedSize());
  SetHeadMainPartLength(head, m_Fill.length);
  SetHeadSectionWord(head, GetCurrentSectionHandle());
  SetHeadFirstSectionOffset(head, m_Fill.sectionCount > 0 ? m_Fill.length : 0);
  SetHeadSectionsInMainPart(head, 0);
  return kOk;
}

uint32_t CBaseBson::GetSerializedSize() const {
  uint32_t size = m_Fill.length;
  for (uint32_t i = 0; i < m_Fill.sectionCount; ++i) size += UsedSizeOf(m_pSectionTable[i]);
  return size;
}

int CBaseBson::CopySerialized(uint8_t* output, uint32_t size, uint32_t& copied) {
  TRELUN_DCHECK(output != nullptr);
  copied = 0;
  if (int rc = PrepareForSend(); rc != kOk) return rc;
  if (GetSerializedSize() > size) return kOutputTooSmall;
  std::memcpy(output, m_pData, m_Fill.length);
  copied = m_Fill.length;
  for (uint32_t i = 0; i < m_Fill.sectionCount; ++i) {
    const uint8_t* section = m_pSectionTable[i];
    const uint32_t used = SectionUsedSize(section);
    std::memcpy(output + copied, section, used);
    copied += used;
  }
  return kOk;
}

}  // namespace trelun
