#include "server/protocol/mysql/mysql_listener.h"

#include "server/system/sessions/global_session_defaults.h"

#include <chrono>
#include <ctime>
#include <cstdint>
#include <string>
#include <vector>
#include <system_error>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "platform/clock.h"
#include "platform/host_address.h"
#include "server/protocol/mysql/connection_socket.h"
#include "server/protocol/mysql/packet_writer.h"
#include "server/protocol/mysql/response_packets.h"
#include "server/system/accounts/client_address.h"
#include "server/system/sessions/session_create.h"
#include "server/system/status_counters.h"

namespace trelun::mysql {
namespace {

constexpr const char* kLogName = "TrelunMySQLThreadProc";
constexpr uint32_t kAcceptWaitMs = 250;
constexpr uint32_t kRefusalSendMs = 1000;

std::string ListenAddressText(const MySqlSettings& settings) {
  if (settings.enable_ipv6) return settings.listen_ipv6;
  return Ipv4Text(settings.listen_ipv4);
}

}  // namespace

MySqlListener::MySqlListener(const MySqlSettings& settings, AccountStore* store, CommandLoop* loop,
                             const LoginClock* clock)
    : settings_(settings),
      store_(store),
      loop_(loop),
      clock_(clock != nullptr ? clock : &default_clock_),
      gate_(settings.max_password_errors),
      pre_login_(settings.pre_login_limit),
      own_sessions_(std::make_unique<CSessionManage>()),
      sessions_(own_sessions_.get()) {
  own_sessions_->SetNextId(settings.first_connection_id);
}

void MySqlListener::UseSessionTable(CSessionManage* sessions, SessionParameterReader read) {
  if (sessions == nullptr) return;
  sessions_ = sessions;
  read_parameter_ = read;
  own_sessions_.reset();
}

MySqlListener::~MySqlListener() { Stop(); }

platform::SocketStatus MySqlListener::Bind(const std::string& address, uint16_t port) {
  platform::SocketStatus status = platform::Socket::Listen(address, port, settings_.backlog, &listener_);
  // A port still held by an earlier run is retried after 1, 2, 4, 6, 9, 13
  // ... seconds while the budget lasts.
  uint32_t slept = 0;
  for (uint32_t retry = 1; status != platform::SocketStatus::kOk && slept < settings_.bind_retry_budget_s; ++retry) {
    const uint32_t pause = retry * retry / 3 + 1;
    platform::SleepMs(pause * 1000);
    slept += pause;
    status = platform::Socket::Listen(address, port, settings_.backlog, &listener_);
  }
  return status;
}

int32_t MySqlListener::Start(bool any_free_port) {
  if (settings_.port == 0 && !any_free_port) return kFailed;
  // Each start begins from the configured mode, whatever SET GLOBAL made of
  // it before.
  SessionDefaults().set_sql_mode(settings_.sql_mode);
  if (settings_.enable_ssl) {
    Trace(kLogName, 1, 507004003, "%s",
          LocalText("已设置EnableSSL，但本服务器没有TLS：不声明SSL能力", "EnableSSL is set, but this server has no TLS: SSL is not offered to clients"));
  }
  const std::string address = ListenAddressText(settings_);
  if (Bind(address, settings_.port) != platform::SocketStatus::kOk) {
    Trace(kLogName, 1, 503001003,
          LocalText("无法启动服务：绑定TCP/IP失败，IP：[%s]，端口：[%u]，错误：(%d)", "Can't start server: Bind on TCP/IP, IP: [%s], port: [%u] last error: (%d)"),
          address.c_str(), static_cast<unsigned>(settings_.port), listener_.last_error());
    Trace(kLogName, 1, 507004001, LocalText("Trelun MySQL监听服务启动失败，返回%d", "The Trelun MySQl listener service failed to start and returned %d"), 1);
    return kFailed;
  }
  port_ = listener_.LocalPort();
  local_addresses_ = platform::LocalIpv4Addresses();
  stop_.store(false);
  stop_requested_.store(false);
  start_ms_ = platform::MonotonicMs();
  try {
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  } catch (const std::system_error&) {
    listener_.Close();
    Trace(kLogName, 1, 507002001, "%s", LocalText("创建MySQL接收线程失败", "Failed to create thread trelun_mysql_connection_thread"));
    return kFailed;
  }
  Trace(kLogName, 1, 507004002, LocalText("Trelun MySQL监听服务(端口：%u)启动成功", "Trelun MySQl listening service(port:%u) started successfully"),
        static_cast<unsigned>(port_));
  return kOk;
}

void MySqlListener::Stop() {
  // Connections notice the flag within a wait slice, or end with their
  // send bound.
  while (!StopWithin(UINT32_MAX)) {
  }
}

bool MySqlListener::StopWithin(uint32_t wait_ms) {
  stop_.store(true);
  if (accept_thread_.joinable()) accept_thread_.join();
  listener_.Close();
  std::unique_lock<std::mutex> hold(mutex_);
  return ended_.wait_for(hold, std::chrono::milliseconds(wait_ms), [this] { return live_.load() == 0; });
}

void MySqlListener::RequestStop() {
  Trace(kLogName, 1, 507004004, "%s", LocalText("客户端请求停止服务", "A client asked the server to stop"));
  stop_.store(true);
  stop_requested_.store(true);
}

void MySqlListener::AcceptLoop() {
  while (!stop_.load()) {
    platform::Socket connection;
    const platform::SocketStatus status = listener_.Accept(&connection, kAcceptWaitMs);
    if (status != platform::SocketStatus::kOk) continue;
    if (stop_.load()) break;
    const uint64_t accepted_ms = platform::MonotonicMs();
    accepted_.fetch_add(1);
    ServerStatus().connections.fetch_add(1, std::memory_order_relaxed);
    if (!EnterLoginPhase()) {
      RefuseOverLimit(std::move(connection));
      continue;
    }
    // The most connections open at once, for Max_used_connections.
    const int32_t live = live_.fetch_add(1) + 1;
    ServerStatus().threads_connected.fetch_add(1, std::memory_order_relaxed);
    NoteSessionCount(ServerStatus(), static_cast<uint32_t>(live), static_cast<int64_t>(std::time(nullptr)));
    try {
      std::thread([this, socket = std::move(connection), accepted_ms]() mutable {
        Serve(std::move(socket), accepted_ms);
      }).detach();
    } catch (const std::system_error&) {
      Trace("create_thread_for_connection", 1, 502002001, "%s",
            LocalText("创建连接线程失败", "Create a thread TrelunMySQLConnectionThread failure"));
      logging_in_.fetch_sub(1);
      EndConnection();
    }
  }
}

bool MySqlListener::EnterLoginPhase() {
  // Only this thread raises the count, so the check and the increment
  // cannot be overtaken: the count never passes twice the pool (the pool
  // itself ends the oldest to make room; these are the ones still going).
  const int32_t now = logging_in_.load();
  if (now >= 2 * static_cast<int64_t>(pre_login_.size())) return false;
  logging_in_.fetch_add(1);
  if (now + 1 > most_logging_in_.load()) most_logging_in_.store(now + 1);
  return true;
}

void MySqlListener::RefuseOverLimit(platform::Socket socket) {
  refused_.fetch_add(1);
  Trace("create_thread_for_connection", 1, 502002012,
        LocalText("登录中的连接已达上限(%u)，拒绝新连接",
                  "The connections still logging in are at their limit (%u); a new connection is refused"),
        static_cast<unsigned>(2 * pre_login_.size()));
  RefuseConnection(std::move(socket), kTooManyConnections);
}

void MySqlListener::RefuseConnection(platform::Socket socket, int32_t code) {
  // In place of the greeting, as sequence number 0. The socket is new and
  // its send buffer empty, so the send does not wait; the bound only keeps
  // the thread safe from a broken one.
  ConnectionSocket refused(std::move(socket), nullptr);
  refused.SetSendBound(kRefusalSendMs);
  PacketWriter writer(&refused);
  std::vector<uint8_t> payload;
  BuildErrPayload(code, {}, &payload);
  uint8_t sequence = 0;
  // The connection is closed whether or not the answer left.
  (void)writer.Write(payload, &sequence);
}

int32_t MySqlListener::RegisterConnection(const platform::Socket& socket, SessionInfo** record) {
  NewSession request;
  request.kind = kSessionMySql;
  request.thread_name = "MySQLConnection";
  request.socket_fd = socket.fd();
  request.sql_mode = SessionDefaults().sql_mode();
  platform::HostAddress peer;
  ClientAddress client;
  if (platform::PeerAddressOf(socket.fd(), &peer) && ClientAddressOf(peer, &client)) {
    request.client_address = client.is_ipv4 ? client.ipv4 : 0;
    request.client_port = peer.port();
  }
  const int32_t code = CreateSession(*sessions_, read_parameter_, request, record);
  if (code != kOk) {
    Trace("InitConnectionSession", 1, 502002011,
          LocalText("初始化会话数据失败(%d)", "Failed to initialize session data (%d)"), code);
  }
  return code;
}

ConnectionServices MySqlListener::MakeServices() {
  ConnectionServices services;
  services.settings = &settings_;
  services.store = store_;
  services.gate = &gate_;
  services.loop = loop_;
  services.clock = clock_;
  services.local_addresses = &local_addresses_;
  services.sessions = sessions_;
  services.read_parameter = read_parameter_;
  services.logging_in = &logging_in_;
  services.pre_login = &pre_login_;
  services.stop = &stop_;
  services.stop_control = this;
  services.start_ms = start_ms_;
  return services;
}

namespace {

// A connection that ended before its login: the listener's own figure and
// the server's status counter.
void CountAbortedConnect(std::atomic<uint64_t>& listener_count) {
  listener_count.fetch_add(1);
  ServerStatus().aborted_connects.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void MySqlListener::Serve(platform::Socket socket, uint64_t accepted_ms) {
  SessionInfo* record = nullptr;
  const int32_t registered =
      socket.SetNoDelay(true) == platform::SocketStatus::kOk ? RegisterConnection(socket, &record) : kNetworkDown;
  if (registered != kOk) {
    logging_in_.fetch_sub(1);
    CountAbortedConnect(aborted_);
    if (registered != kNetworkDown) RefuseConnection(std::move(socket), registered);
    EndConnection();
    return;
  }
  // The pool ends its oldest connection to make room for this one.
  if (const PreLoginPool::Entry entry = pre_login_.Enter(record->id()); entry.evict_id != 0) {
    sessions_->KillSession(entry.evict_id, 1);
  }
  {
    MySqlConnection connection(std::move(socket), *record, MakeServices(), accepted_ms);
    if (!connection.Run()) CountAbortedConnect(aborted_);
    // The socket is shut down but its descriptor still open: once the
    // record has left the table no walker can reach the descriptor, and
    // the connection closes it as it goes.
    UnregisterSession(*sessions_, &record);
  }
  // A table of the listener's own has no purge of its closed records (the
  // server's system thread purges the server's): they are let go at once,
  // readers inside an epoch guard keeping theirs until they leave it.
  if (own_sessions_) own_sessions_->FreeClosedSessions();
  EndConnection();
}

void MySqlListener::EndConnection() {
  std::lock_guard<std::mutex> hold(mutex_);
  live_.fetch_sub(1);
  ServerStatus().threads_connected.fetch_sub(1, std::memory_order_relaxed);
  ended_.notify_all();
}

}  // namespace trelun::mysql
