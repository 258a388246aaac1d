#pragma once
// The server variables a MySQL client reads: @@name, @@session.name,
// @@global.name and SHOW VARIABLES (V$VARIABLES), from the session's
// values, the system parameters and the system-file header.
#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"
#include "server/catalog/views/system_view_frame.h"

namespace trelun {

class CTrelunBufferPool;
class SystemFileImage;
struct SessionInfo;

enum class VariableScope : uint8_t { kSession = 0, kGlobal = 1 };

// The variables SHOW VARIABLES lists, in its order.
inline constexpr int kListedVariableCount = 90;
const char* ListedVariableName(int index);

// Sets the cell to the variable's value (name without case). With
// text_form, switches read "ON"/"OFF", else their number. kOk;
// kNullArgument while no system file is attached; kUnknownSystemVariable
// for a name the server does not have (the cell unchanged); kOutOfMemory
// when the pool cannot hold a built text. A variable whose value has no
// text (an out-of-range stored code) reads NULL. Texts built here come
// from the pool; a null session reads the values a new session starts with.
[[nodiscard]] int32_t GetSystemVariableValue(CTrelunBufferPool& pool, const SystemFileImage* system_file,
                                             const SessionInfo* session, std::string_view name, ValueCell& cell,
                                             VariableScope scope, bool text_form);

// True for a name @@name reads (no case).
bool IsSystemVariable(std::string_view name);

// V$VARIABLES: one row per listed variable (VARIABLE_NAME, VALUE).
[[nodiscard]] int32_t FillVariablesView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// VERSION: one row, the server's build and the version text clients see.
[[nodiscard]] int32_t FillVersionView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// The sql_mode text of the bits, names joined by ',' in bit order ("" for
// none), written into `out` (at least kSqlModeTextBytes); its length.
inline constexpr size_t kSqlModeTextBytes = 512;
size_t FormatSqlMode(uint32_t bits, char* out);

}  // namespace trelun
