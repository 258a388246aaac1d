#pragma once
// The execution context's binding to tables: the catalogue object of a
// table identity of the statement (object id, object kind, table number),
// taken from the binder's table slots when the slot names that object and
// from the dictionary otherwise. A graph relation (kind 3) is executed
// through its companion: asked for kind 3, an object of another kind gives
// its companion, which must be of kind 3.
#include <cstdint>

namespace trelun {

class CDictionaryManage;
struct CExecuteContext;
struct ObjectInfo;

// kOk with `object` the companion when `kind` asks for a relation and the
// object is not one; kNotFound (4) when it has no relation companion, or
// when `kind` asks for a graph node and the object is none.
[[nodiscard]] int32_t ResolveCompanionObject(uint8_t kind, ObjectInfo*& object);

// The object of table number `number` with id `id` and kind `kind`: the
// binder's object of that number when it has that id and kind, else the
// dictionary's (for kind 3 its relation companion). kOk, or kNullArgument
// when neither has it.
[[nodiscard]] int32_t GetTableObject(const CExecuteContext& context, const CDictionaryManage* dictionary,
                                     uint8_t number, int32_t id, uint8_t kind, ObjectInfo*& object);

}  // namespace trelun
