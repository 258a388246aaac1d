#pragma once
// The part of a statement's execution context that the storage layer works
// with: the transaction's stamp, the session whose held-lock table records
// the locks taken for it, and the statement's buffer that holds its cell
// lists. The server's execution context embeds it, as a session record
// embeds CoreSessionContext.
#include <cstdint>

namespace trelun {

class CBaseBson;
struct CoreSessionContext;
struct SessionTransaction;

struct StorageCallContext {
  int64_t stamp = 0;
  CoreSessionContext* session = nullptr;
  CBaseBson* buffer = nullptr;
  // The session's transaction part, which index locks are taken for (null:
  // none at hand).
  SessionTransaction* transaction = nullptr;
};

}  // namespace trelun
