#pragma once
// The reply body of the native protocol's plan-information command: what
// the plan chose for a statement's target table. Bytes not listed are 0.
#include <cstddef>
#include <cstdint>

namespace trelun {

#pragma pack(push, 1)
struct PlanInfoReply {
  char table_name[32];        // the first 32 bytes of the target table's name
  uint8_t object_kind;        // the target object's kind byte
  char index_name[32];        // SELECT only: the chosen index's name (first 32 bytes)
  uint8_t index_key_type;     // SELECT only: the chosen index's key type
  uint8_t index_use[2];       // SELECT only: the first two bytes of the index-use record
  int32_t evaluation;         // the figure the handler's evaluation step leaves
  uint8_t reserved72[100];
};
#pragma pack(pop)

static_assert(sizeof(PlanInfoReply) == 172);
static_assert(offsetof(PlanInfoReply, table_name) == 0);
static_assert(offsetof(PlanInfoReply, object_kind) == 32);
static_assert(offsetof(PlanInfoReply, index_name) == 33);
static_assert(offsetof(PlanInfoReply, index_key_type) == 65);
static_assert(offsetof(PlanInfoReply, index_use) == 66);
static_assert(offsetof(PlanInfoReply, index_use) + 1 == 67);
static_assert(offsetof(PlanInfoReply, evaluation) == 68);

}  // namespace trelun
