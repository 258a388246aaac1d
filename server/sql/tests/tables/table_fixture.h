/*
 * Gives the tests a parser that works against an in-memory catalogue instead of a real one. SetUp
 * points the parser's table lookup at the fixture's own FakeTables, so names are resolved through
 * Find. The objects live as long as the fixture, which lets a test compare a slot's object with
 * the address of a member such as tables_.t. The parser starts at depth 1 in block 1, and a test
 * enters a sub-query by changing those two fields itself.
 */
#pragma once
// A parser whose table lookup knows tables t and u, graph node g (with
// relation companion r) and table orders with columns ID and name; every
// other name is unknown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/catalog_base/field_info.h"
#include "core/common/result_codes.h"
#include "core/text/text_compare.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/front/table_slots.h"
#include "server/sql/tests/conditions/condition_fixture.h"

namespace trelun::testing {

class FakeTables final : public TableObjectLookup {
 public:
  FakeTables() {
    Name(t, "t", ObjectKind::Table);
    Name(u, "u", ObjectKind::Table);
    Name(g, "g", ObjectKind::GraphNode);
    Name(r, "r", ObjectKind::GraphRelation);
    g.m_pCompanion = &r;
    Name(orders, "orders", ObjectKind::Table);
    std::strcpy(orderFields[0].m_sFieldName, "ID");
    std::strcpy(orderFields[1].m_sFieldName, "name");
    orders.m_pFieldInfo = orderFields;
    orders.m_nFieldNum = orders.m_nFieldArraySize = 2;
    Name(items, "items", ObjectKind::Table);
    std::strcpy(itemFields[0].m_sFieldName, "id");
    std::strcpy(itemFields[1].m_sFieldName, "qty");
    std::strcpy(itemFields[2].m_sFieldName, "NAME");
    items.m_pFieldInfo = itemFields;
    items.m_nFieldNum = items.m_nFieldArraySize = 3;
  }
  int32_t Find(const char* schema, const char* name, uint8_t databaseNo, ObjectInfo*& object) const override {
    (void)databaseNo;
    // Counted before the schema check, so failed lookups count as well.
    ++lookups;
    object = nullptr;
    // An empty schema passes, as does s in either case; schema is read here, so it must not be
    // null.
    if (schema[0] != '\0' && StrCompareNoCase(schema, "s") != 0) return kTableNotFound;
    for (ObjectInfo* o : {&t, &u, &g, &r, &orders, &items}) {
      if (StrCompareNoCase(o->m_sObjectName, name) == 0) {
        object = o;
        return kOk;
      }
    }
    return kTableNotFound;
  }

  // Mutable because the const Find hands out non-const pointers to these.
  mutable ObjectInfo t, u, g, r, orders, items;
  FieldInfo orderFields[2] = {};
  FieldInfo itemFields[3] = {};
  mutable int lookups = 0;

 private:
  static void Name(ObjectInfo& o, const char* name, ObjectKind kind) {
    std::strcpy(o.m_sObjectName, name);
    o.m_nObjectType = static_cast<uint8_t>(kind);
  }
};

class TableFixture : public ConditionFixture {
 protected:
  void SetUp() override {
    ConditionFixture::SetUp();
    parser_.tableObjects = &tables_;
    parser_.queryDepth = 1;
    parser_.queryBlockAtDepth[1] = 1;
  }
  // Slot numbers start at 1: number 1 reads tableSlots[0], and 0 must not be passed.
  const TableSlot& Slot(uint8_t number) { return parser_.tableSlots[number - 1]; }

  FakeTables tables_;
};

}  // namespace trelun::testing
