// The execution context's table objects: the binder's slots when they name
// the object asked for, the dictionary otherwise, and graph relations
// through their companions.
#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/statement_tables.h"
#include "server/sql/tests/support/binder_catalogue.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

using testing::kGraphG;
using testing::kTableT;
using testing::kTableU;

// Two descriptors share t's id, the catalogue's own and a copy in slot 1, so the returned pointer
// tells whether the slot or the dictionary answered.
TEST(StatementTables, SlotsFirstThenTheDictionary) {
  testing::BinderCatalogue catalogue;
  ASSERT_TRUE(catalogue.ok());
  ObjectInfo* t = catalogue.Find(kTableT);
  ObjectInfo* u = catalogue.Find(kTableU);
  ObjectInfo* g = catalogue.Find(kGraphG);
  ASSERT_TRUE(t != nullptr && u != nullptr && g != nullptr && g->m_pCompanion != nullptr);
  // Another descriptor of t stands in slot 1, so that a hit on the slot
  // shows.
  ObjectInfo& slot_copy = *NewObjectInfo();
  slot_copy.m_nObjectID = t->m_nObjectID;
  slot_copy.m_nObjectType = t->m_nObjectType;
  ObjectInfo* slots[3] = {nullptr, &slot_copy, u};
  CExecuteContext context;
  context.slot_objects = slots;
  // A table's number is its index in the array. Entry 0 is null and the count leaves it out, so
  // numbers 1 and 2 name slots, while 3 is past them and must not be read: the array ends at index
  // 2.
  context.table_slot_count = 2;
  struct Case {
    const char* name;
    uint8_t number;
    int32_t id;
    uint8_t kind;
    int32_t code;
    const ObjectInfo* expected;
  };
  const uint8_t table = t->m_nObjectType;
  const Case cases[] = {
      {"the slot names it", 1, kTableT, table, kOk, &slot_copy},
      {"the slot holds another object", 2, kTableT, table, kOk, t},
      {"the slot holds it with another kind", 1, kTableT, 3, kNullArgument, nullptr},
      {"a number past the slots", 3, kTableU, u->m_nObjectType, kOk, u},
      {"no number", 0, kTableU, u->m_nObjectType, kOk, u},
      {"an id nobody has", 1, 9999, table, kNullArgument, nullptr},
      {"a graph's relation through its companion", 0, kGraphG, 3, kOk, g->m_pCompanion},
      {"a graph node as it is", 0, kGraphG, 2, kOk, g},
      {"a table without relation companion", 0, kTableU, 3, kNullArgument, nullptr},
  };
  for (const Case& c : cases) {
    // A pointer that is neither null nor real: the failing cases expect null, so they show that
    // the lookup clears the result itself.
    ObjectInfo* found = reinterpret_cast<ObjectInfo*>(1);
    EXPECT_EQ(GetTableObject(context, &catalogue.dictionary, c.number, c.id, c.kind, found), c.code) << c.name;
    EXPECT_EQ(found, c.expected) << c.name;
  }
  ObjectInfo* none = nullptr;
  // Number 3 is past the slots and there is no dictionary to turn to, so the lookup fails instead
  // of using a null dictionary.
  EXPECT_EQ(GetTableObject(context, nullptr, 3, kTableU, 1, none), kNullArgument);
  // The copy was made here and is in no catalogue, so the test frees it, after the last lookup
  // that could reach it through the slots.
  FreeObjectInfo(&slot_copy);
}

// The object is passed in and out through one pointer: on success it may be exchanged for the
// companion, on refusal it stays what it was.
TEST(StatementTables, CompanionsByKind) {
  testing::BinderCatalogue catalogue;
  ASSERT_TRUE(catalogue.ok());
  ObjectInfo* g = catalogue.Find(kGraphG);
  ObjectInfo* t = catalogue.Find(kTableT);
  struct Case {
    const char* name;
    ObjectInfo* object;
    uint8_t kind;
    int32_t code;
    ObjectInfo* expected;
  };
  const Case cases[] = {
      {"relation asked of a node", g, 3, kOk, g->m_pCompanion},
      {"relation asked of a relation", g->m_pCompanion, 3, kOk, g->m_pCompanion},
      {"relation asked of a table", t, 3, kNullArgument, t},
      {"node asked of a node", g, 2, kOk, g},
      {"node asked of a table", t, 2, kNullArgument, t},
      {"any other kind", t, 7, kOk, t},
  };
  for (const Case& c : cases) {
    ObjectInfo* object = c.object;
    EXPECT_EQ(ResolveCompanionObject(c.kind, object), c.code) << c.name;
    EXPECT_EQ(object, c.expected) << c.name;
  }
}

}  // namespace
}  // namespace trelun
