/*
 * Creates session records and puts them in the session table. CreateSession allocates the record
 * and its parts, fills it from the request and the system parameters, and registers it last, so
 * the table does not receive a half-filled session. ConnectionSession prepares a request from a
 * socket, while CreateSystemSession builds its own for a named internal thread. UnregisterSession
 * is the way back out.
 */
#include "server/system/sessions/session_create.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "platform/host_address.h"
#include "platform/thread.h"
#include "server/system/accounts/client_address.h"

namespace trelun {
namespace {

// System parameters a session copies.
constexpr int32_t kIsolationParameter = 8;
constexpr int32_t kReadWriteParameter = 37;
constexpr int32_t kPrivateMemoryParameter = 39;
constexpr int32_t kLockWaitParameter = 40;
constexpr int32_t kTwoPhaseParameter = 41;
constexpr int32_t kAutocommitParameter = 48;
constexpr int32_t kUniqueChecksParameter = 50;
constexpr int32_t kWaitTimeoutParameter = 51;
constexpr int32_t kNativeJsonParameter = 54;
constexpr int32_t kDevelopModeParameter = 59;

// Tests before narrowing: 256 gives 1, where a plain cast to a byte would give 0.
uint8_t ByteOf(uint32_t value) { return static_cast<uint8_t>(value != 0 ? 1 : 0); }

// Builds the record and its parts; null when memory runs out.
SessionInfo* MakeRecord(uint8_t kind) {
  // The nothrow form turns a failed allocation into null, which CreateSession reports as
  // kOutOfMemory.
  auto* session = new (std::nothrow) SessionInfo;
  if (session == nullptr) return nullptr;
  session->own_modified.reset(new (std::nothrow) CMapDataModify);
  if (kind == kSessionMySql) session->locked_tables.reset(new (std::nothrow) CMapData);
  if (kind != kSessionMySql) session->work_buffer.reset(new (std::nothrow) uint8_t[kSessionWorkBufferBytes]());
  // Which parts must exist depends on the kind: a MySQL session needs the locked-table map, any
  // other kind the work buffer, and both need the modification map.
  bool complete = session->own_modified != nullptr && (kind != kSessionMySql || session->locked_tables != nullptr) &&
                  (kind == kSessionMySql || session->work_buffer != nullptr);
  if (!complete) {
    // Parts that were allocated are freed with the record, which owns them.
    delete session;
    return nullptr;
  }
  // Points at the record's own map without owning it.
  session->current_modified = session->own_modified.get();
  return session;
}

// Runs before the session is registered, so its relaxed stores need no order among themselves.
void FillIdentity(SessionInfo* session, SessionParameterReader read, const NewSession& request, uint64_t now) {
  session->kind = request.kind;
  session->transaction.session_id = static_cast<int32_t>(request.id);
  session->transaction.owner_kind = request.kind == kSessionSystem ? kOwnerSystem : kOwnerClient;
  // This is the thread that creates the session, not one named by the request.
  session->thread_id.store(static_cast<int32_t>(platform::CurrentThreadId()), std::memory_order_relaxed);
  session->has_thread.store(1, std::memory_order_relaxed);
  session->socket_fd = request.socket_fd;
  session->client_address = request.client_address;
  session->client_port = request.client_port;
  if (request.thread_name != nullptr) {
    // The last byte is not written here, so a name that fills the rest relies on it already being
    // zero.
    std::strncpy(session->thread_name, request.thread_name, kSessionThreadNameBytes - 1);
  }
  session->settings = SessionSettingsFromParameters(read);
  // Must follow the line above, which replaces the settings as a whole and would wipe the
  // requested mode.
  session->settings.sql_mode = request.sql_mode;
  // Keeps the two low bits, so the level stays within 0 to 3; a parameter of 6 would be stored as
  // 2. Without a reader the record's initial level stands.
  if (read != nullptr) session->transaction.isolation = static_cast<uint8_t>(read(kIsolationParameter) & 3);
  session->created_at.store(now, std::memory_order_relaxed);
  session->command_started_at.store(now, std::memory_order_relaxed);
  session->last_client_message_at.store(now, std::memory_order_relaxed);
  if (request.kind == kSessionSystem) session->command.store(kSystemThreadCommand, std::memory_order_relaxed);
}

}  // namespace

SessionSettings SessionSettingsFromParameters(SessionParameterReader read) {
  SessionSettings settings;
  if (read == nullptr) return settings;
  settings.autocommit = ByteOf(read(kAutocommitParameter));
  settings.unique_checks = ByteOf(read(kUniqueChecksParameter));
  settings.read_write_mode = static_cast<uint8_t>(read(kReadWriteParameter));
  settings.native_json = ByteOf(read(kNativeJsonParameter));
  settings.two_phase_commit = ByteOf(read(kTwoPhaseParameter));
  settings.develop_mode = ByteOf(read(kDevelopModeParameter));
  // Zero counts as not configured here and for the lock wait: the default time-out stays. The
  // private memory limit below is copied even when it is zero.
  if (uint32_t wait = read(kWaitTimeoutParameter); wait != 0) settings.wait_timeout = wait;
  if (uint32_t lock_wait = read(kLockWaitParameter); lock_wait != 0) settings.lock_wait_timeout = lock_wait;
  settings.private_memory_limit = read(kPrivateMemoryParameter);
  return settings;
}

NewSession ConnectionSession(int socket_fd, uint8_t kind, const char* thread_name) {
  NewSession request;
  request.kind = kind;
  request.thread_name = thread_name;
  request.socket_fd = socket_fd;
  platform::HostAddress peer;
  ClientAddress client;
  // If either step fails, address and port keep the request's defaults and the session is still
  // created. A peer that is not IPv4 gets address 0 but keeps its port.
  if (platform::PeerAddressOf(socket_fd, &peer) && ClientAddressOf(peer, &client)) {
    request.client_address = client.is_ipv4 ? client.ipv4 : 0;
    request.client_port = peer.port();
  }
  return request;
}

int32_t CreateSession(CSessionManage& table, SessionParameterReader read, const NewSession& request,
                      SessionInfo** out) {
  *out = nullptr;
  SessionInfo* session = MakeRecord(request.kind);
  if (session == nullptr) return kOutOfMemory;
  // One clock reading serves as creation, command start and last message time, so the three begin
  // equal.
  FillIdentity(session, read, request, table.clock().FileTime());
  uint32_t count = 0;
  (void)table.RegisterSession(session, true, &count);  // always 0
  *out = session;
  return kOk;
}

// The caller chooses the id. Socket, address and SQL mode stay at the request's defaults.
int32_t CreateSystemSession(CSessionManage& table, SessionParameterReader read, uint32_t id, const char* name,
                            SessionInfo** out) {
  NewSession request;
  request.kind = kSessionSystem;
  request.id = id;
  request.thread_name = name;
  return CreateSession(table, read, request, out);
}

// Takes the caller's pointer by address and nulls it, so a second call through the same variable
// does nothing; other copies of the pointer are not cleared.
void UnregisterSession(CSessionManage& table, SessionInfo** session) {
  if (session == nullptr || *session == nullptr) return;
  (void)table.ReleaseSession(*session);  // always 0
  *session = nullptr;
}

}  // namespace trelun
