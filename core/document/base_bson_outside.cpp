// A document inside one outside buffer, as the session arena keeps it: the
// main data from the start, the bytes behind it free, and the areas and
// blocks set aside at the end counted out of the capacity and the free bytes.
#include "core/common/dcheck.h"
#include "core/document/base_bson.h"

namespace trelun {

void CBaseBson::BindOutsideBuffer(CBaseBson* parent, uint8_t* data, uint32_t size, bool detached) {
  TRELUN_DCHECK(data != nullptr);
  TRELUN_DCHECK(m_Fill.sectionCount == 0);
  m_pParent = parent;
  m_pData = data;
  m_bDetached = detached ? 1 : 0;
  m_nOwnership = kDataOutside;
  m_bFrozen = 0;
  m_Fill = DocumentFill{};
  m_Fill.capacity = m_Fill.freeBytes = size;
}

void CBaseBson::TakeOverDocument(uint32_t length, uint32_t total, uint32_t firstSectionOffset) {
  TRELUN_DCHECK(length <= total && total <= m_Fill.freeBytes);
  m_Fill.length = length;
  m_Fill.totalUsed = total;
  m_Fill.freeBytes -= total;
  m_Fill.firstSectionOffset = firstSectionOffset;
}

void CBaseBson::ClaimMainBytes(uint32_t n) {
  TRELUN_DCHECK(n <= m_Fill.capacity && n <= m_Fill.freeBytes);
  m_Fill.capacity -= n;
  m_Fill.freeBytes -= n;
}

void CBaseBson::ReopenMainBuffer(uint32_t capacity) {
  TRELUN_DCHECK(capacity >= m_Fill.length);
  m_Fill.capacity = capacity;
  m_Fill.freeBytes = capacity - m_Fill.length;
}

void CBaseBson::TakeFreeBytes(uint32_t n) {
  TRELUN_DCHECK(n <= m_Fill.freeBytes);
  m_Fill.freeBytes -= n;
}

uint32_t CBaseBson::FreeBytesStart() const {
  TRELUN_DCHECK(m_bFrozen == 0);
  return m_Fill.capacity - m_Fill.freeBytes;
}

void CBaseBson::PlaceTempArea(uint8_t* area, uint32_t size) {
  m_pTempArea = area;
  m_nTempAreaToken = 0;
  m_nTempAreaSize = area != nullptr ? size : 0;
  m_nTempAreaUsed = 0;
}

}  // namespace trelun
