#pragma once
// A document buffer with the hooks that tests need: freezing (done by the
// session arena in the server) and jumping to the section limits, which it
// reaches as a friend of the buffer.
#include <cstring>

#include "core/document/base_bson.h"

namespace trelun::testing {

class TestBson : public CBaseBson {
 public:
  const ArenaMark& Freeze() { return FreezeFill(); }
  void Thaw(const ArenaMark& mark) { ThawTo(mark); }

  // Pretends `count` sections exist (all sharing one real block), so the
  // section limit can be reached without a gigabyte of blocks.
  int FakeSections(uint16_t count) {
    uint8_t** table = nullptr;
    if (int rc = ExtendIndexTable(kMaxSectionTable, table); rc != kOk) return rc;
    uint32_t size = 0x4000;
    auto* block = static_cast<uint8_t*>(BlockPool().Alloc(size));
    std::memset(block, 0, 16);
    for (uint32_t i = 0; i < count; ++i) table[i] = block;
    m_pSectionTable = table;
    m_nSectionCapacity = kMaxSectionTable;
    m_Fill.sectionCount = count;
    return kOk;
  }

  // The same for temp sections: a full-size table, `count` slots used.
  int FakeTempSections(uint16_t count) {
    uint8_t** table = nullptr;
    if (int rc = ExtendIndexTable(0x8000, table); rc != kOk) return rc;
    m_pTempSections = table;
    m_nTempSectionCapacity = 0x8000;
    m_nTempSectionNum = count;
    return kOk;
  }
};

}  // namespace trelun::testing
