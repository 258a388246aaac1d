#pragma once
// A table-kind handler for tests of the statement entries: it records the
// operations called and answers with set codes; ExecuteDML may answer from
// a script of codes, one per call, the last one repeating.
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/system/registry/virtual_mem_object.h"

namespace trelun::testing {

// A handler that records the operations called and answers with set codes.
class RecordingHandler final : public IVirtualMemObject {
 public:
  explicit RecordingHandler(std::vector<std::string>* calls = nullptr) : m_calls(calls) {}
  int32_t dml = kOk, prepare = kOk, table = kOk, select = kOk, rollback = kOk;
  // When not empty, ExecuteDML answers these in turn (the last one repeats).
  std::vector<int32_t> dml_script;
  int dml_calls = 0;

  int32_t CountRows(CExecuteContext&, int64_t, int64_t) override { return Call("count", kOk); }
  int32_t ExecuteDML(CExecuteContext&, int64_t, int64_t) override {
    const size_t at = static_cast<size_t>(dml_calls++);
    if (!dml_script.empty()) return Call("dml", dml_script[at < dml_script.size() ? at : dml_script.size() - 1]);
    return Call("dml", dml);
  }
  int32_t PrepareStatement(CExecuteContext&) override { return Call("prepare", prepare); }
  // Row triggers answer by timing: BEFORE (0) and AFTER (1).
  int32_t triggers[2] = {kOk, kOk};
  int32_t ExecuteRowTriggers(CExecuteContext&, uint8_t timing) override {
    return Call("triggers " + std::to_string(timing), timing < 2 ? triggers[timing] : kBadArgument);
  }
  int32_t ExecuteTable(CExecuteContext&, int64_t, int64_t) override { return Call("table", table); }
  int32_t SelectTable(CExecuteContext&, int64_t) override { return Call("select", select); }
  int32_t UpdateTableRecordset(CExecuteContext&, int64_t, int64_t) override { return Call("recordset", kOk); }
  int32_t GetObjectInfo(CExecuteContext&, const char*, void*, void*) override { return kOk; }
  int32_t ImportObject(CExecuteContext&, const char*, const uint8_t*) override { return kOk; }
  int32_t RebuildIndexes(CExecuteContext&, ObjectInfo*) override { return kOk; }
  int32_t RollbackStep(CExecuteContext&, int32_t code) override {
    return Call("rollback " + std::to_string(code), rollback);
  }
  // The replay operations answer `replay`.
  int32_t replay = kOk;
  int32_t ExecuteRecover(CExecuteContext&, int32_t) override { return Call("recover", replay); }
  int32_t PreRecover(CExecuteContext&, int32_t) override { return Call("pre-recover", replay); }
  int32_t ReplaySteps(CExecuteContext&, uint8_t rows_only) override {
    return Call("replay " + std::to_string(rows_only), replay);
  }
  int32_t RevertSteps(CExecuteContext&, uint8_t rows_only) override {
    return Call("revert " + std::to_string(rows_only), replay);
  }
  int32_t RevertIndexSteps(CExecuteContext&) override { return Call("revert keys", replay); }
  int32_t ReplayIndexSteps(CExecuteContext&) override { return Call("replay keys", replay); }
  int32_t ExecuteUndoByUndoManager(CExecuteContext&, uint16_t) override { return kOk; }

 private:
  int32_t Call(const std::string& name, int32_t code) {
    if (m_calls != nullptr) m_calls->push_back(name);
    return code;
  }
  std::vector<std::string>* m_calls;
};

}  // namespace trelun::testing
