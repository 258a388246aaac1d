#pragma once
// The DDL records live in core/session/ so that schema management, below
// the SQL layer, reads the very records the parser writes.
#include "core/session/ddl_records.h"  // IWYU pragma: export
