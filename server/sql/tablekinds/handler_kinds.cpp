/*
 * Answers kUnderDevelopment from the system, B-tree and graph handlers defined here, reading
 * neither the context nor any argument. Outputs therefore stay as the caller passed them, and no
 * row, key or context flag changes. Callers reach these bodies through the common handler's
 * virtual methods, whose replay loop stops at the first code other than kOk.
 */
#include "server/sql/tablekinds/handler_kinds.h"

#include "core/common/result_codes.h"

namespace trelun {

// ---- System objects: export and import, filled with them (the schema
// statements are in system_kind.cpp) ----

int32_t CSysMemObject::GetObjectInfo(CExecuteContext&, const char*, void*, void*) { return kUnderDevelopment; }
int32_t CSysMemObject::ImportObject(CExecuteContext&, const char*, const uint8_t*) { return kUnderDevelopment; }

// ---- B-tree tables: their tree checks and export, filled with them ----

int32_t CHBTreeMemObject::GetObjectInfo(CExecuteContext&, const char*, void*, void*) { return kUnderDevelopment; }
int32_t CHBTreeMemObject::ImportObject(CExecuteContext&, const char*, const uint8_t*) { return kUnderDevelopment; }
// The inherited ReplaySteps has already counted the step in steps_applied when this answer ends
// its loop.
int32_t CHBTreeMemObject::ExecuteStep(CExecuteContext&, StepRecord&, uint8_t*) { return kUnderDevelopment; }

// ---- Graph objects: relation chains, filled with them ----

int32_t CGraphMemObject::PrepareStatement(CExecuteContext&) { return kUnderDevelopment; }
int32_t CGraphMemObject::UpdateTableRecordset(CExecuteContext&, int64_t, int64_t) { return kUnderDevelopment; }
int32_t CGraphMemObject::GetObjectInfo(CExecuteContext&, const char*, void*, void*) { return kUnderDevelopment; }
int32_t CGraphMemObject::ImportObject(CExecuteContext&, const char*, const uint8_t*) { return kUnderDevelopment; }
int32_t CGraphMemObject::ExecuteRecover(CExecuteContext&, int32_t) { return kUnderDevelopment; }
// Replaces the common PreRecover whole: kContextReplay is not set here, and no recorded block or
// DataID is taken again.
int32_t CGraphMemObject::PreRecover(CExecuteContext&, int32_t) { return kUnderDevelopment; }
// ReplaySteps is inherited, so the recorded places are taken before the first step gets this
// answer.
int32_t CGraphMemObject::ExecuteStep(CExecuteContext&, StepRecord&, uint8_t*) { return kUnderDevelopment; }
int32_t CGraphMemObject::RevertStep(CExecuteContext&, StepRecord&, uint8_t*) { return kUnderDevelopment; }
int32_t CGraphMemObject::ExecuteInsert(CExecuteContext&, int64_t, int64_t) { return kUnderDevelopment; }
int32_t CGraphMemObject::ExecuteDelete(CExecuteContext&, int64_t, int64_t) { return kUnderDevelopment; }
int32_t CGraphMemObject::ExecuteLoadBatch(CExecuteContext&, int64_t, int64_t) { return kUnderDevelopment; }
int32_t CGraphMemObject::ExecuteDeleteSteps(CExecuteContext&, int64_t) { return kUnderDevelopment; }

}  // namespace trelun
