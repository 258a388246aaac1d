#pragma once
// What the evaluator asks of the statement's execution: constants,
// parameters and variables, function calls and table objects. The
// execution context of a running statement implements it; folding and
// tests use ContextServices over what exists, or a fake.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

struct CoreSessionContext;
struct ObjectInfo;
class SessionView;
struct SessionInfo;
class SystemFileImage;
struct RandomState;

class ExecutionServices {
 public:
  virtual ~ExecutionServices() = default;
  // The value of a constant, parameter or variable record (`payload`
  // holds head.length checked bytes). `folding` is set while the binder
  // folds. Text may refer into the record or the pool.
  [[nodiscard]] virtual int32_t GetConstantValue(const OperandRecord& head, const uint8_t* payload, bool folding,
                                                 CTrelunBufferPool& pool, ValueCell& out) = 0;
  // Assigns a value to the variable the record names.
  [[nodiscard]] virtual int32_t SetVariableValue(const OperandRecord& head, const uint8_t* payload,
                                                 const ValueCell& value) = 0;
  // A built-in function on evaluated arguments (call.count cells);
  // `random` is RAND's state at the call site, or null.
  [[nodiscard]] virtual int32_t CallFunction(CTrelunBufferPool& pool, uint8_t code, const FunctionArgList& call,
                                             const ValueCell* args, ValueCell& out, RandomState* random) = 0;
  // The table object of an id (and object kind): kOk with `object` set.
  [[nodiscard]] virtual int32_t GetTableObject(int32_t object_id, uint8_t object_kind, const ObjectInfo*& object) = 0;
};

// Over what a session has today: literals, the session's user variables
// (none without a session: reads give NULL, assignments 4), the function
// dispatch with an optional session view, and a table lookup function
// (none: 1509). Parameters and system variables are the prepared-statement
// and settings code's (99 here).
class ContextServices final : public ExecutionServices {
 public:
  using FindObject = const ObjectInfo* (*)(int32_t object_id, uint8_t object_kind, void* context);

  ContextServices(CoreSessionContext* session, SessionView* view, FindObject find = nullptr,
                  void* find_context = nullptr)
      : session_(session), view_(view), find_(find), find_context_(find_context) {}

  int32_t GetConstantValue(const OperandRecord& head, const uint8_t* payload, bool folding, CTrelunBufferPool& pool,
                           ValueCell& out) override;
  int32_t SetVariableValue(const OperandRecord& head, const uint8_t* payload, const ValueCell& value) override;
  int32_t CallFunction(CTrelunBufferPool& pool, uint8_t code, const FunctionArgList& call, const ValueCell* args,
                       ValueCell& out, RandomState* random) override;
  int32_t GetTableObject(int32_t object_id, uint8_t object_kind, const ObjectInfo*& object) override;

  // Where @@name, @@session.name and @@global.name are read: the session's
  // record (null: the values a new session starts with) and the attached
  // system file. Until it is given, system variables are not answered here.
  void SetSystemVariableSource(const SessionInfo* session, const SystemFileImage* system_file) {
    variable_session_ = session;
    system_file_ = system_file;
    reads_system_variables_ = true;
  }

 private:
  int32_t ReadSystemVariable(const OperandRecord& head, const uint8_t* payload, CTrelunBufferPool& pool,
                             ValueCell& out) const;

  CoreSessionContext* session_;
  const SessionInfo* variable_session_ = nullptr;
  const SystemFileImage* system_file_ = nullptr;
  bool reads_system_variables_ = false;
  SessionView* view_;
  FindObject find_;
  void* find_context_;
};

}  // namespace trelun
