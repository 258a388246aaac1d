#include "server/protocol/native/native_listener.h"

#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/text/ipv4_text.h"
#include "platform/clock.h"
#include "platform/host_address.h"

namespace trelun::native {
namespace {

constexpr const char* kListenName = "CreateTCPListenThread";
constexpr const char* kAcceptName = "TCPListenerThreadProc";
constexpr int kBacklog = 128;

bool StartDetached(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

NativeListener::NativeListener(const NativeSettings& settings, AccountStore* store, FailedPasswordGate* gate,
                               NativeTransactions* transactions, CSessionManage* sessions,
                               SessionParameterReader read, const mysql::LoginClock* clock)
    : settings_(settings),
      pre_login_(settings.pre_login_limit != 0 ? settings.pre_login_limit : kDefaultPreLoginConnections),
      read_(read),
      start_thread_(StartDetached) {
  services_.settings = &settings_;
  services_.store = store;
  services_.gate = gate;
  services_.transactions = transactions;
  services_.clock = clock != nullptr ? clock : &default_clock_;
  services_.sessions = sessions;
  services_.pre_login = &pre_login_;
  services_.read_parameter = read;
  services_.local_addresses = &local_addresses_;
  services_.stop = &stop_;
}

NativeListener::~NativeListener() { Stop(); }

platform::SocketStatus NativeListener::Bind(const std::string& address) {
  platform::SocketStatus status = platform::SocketStatus::kOther;
  for (uint32_t attempt = 0; attempt < settings_.bind_tries; ++attempt) {
    if (attempt != 0) platform::SleepMs(settings_.bind_pause_ms);
    status = platform::Socket::Listen(address, settings_.port, kBacklog, &listener_);
    if (status == platform::SocketStatus::kOk) break;
  }
  return status;
}

int32_t NativeListener::Start(bool any_free_port) {
  if (settings_.port == 0 && !any_free_port) {
    TraceText(kListenName, 3, 10007005,
              LocalText("TCP监听端口为0，不启动本机协议监听", "The TCP listening port is 0: the native protocol is not served"));
    return kListenerStarted;
  }
  const std::string address = settings_.listen_ipv4 != 0 ? Ipv4Text(settings_.listen_ipv4) : "0.0.0.0";
  if (Bind(address) != platform::SocketStatus::kOk) {
    const int error = listener_.last_error();
    Trace(kListenName, 1, 10007002,
          LocalText("数据库主服务绑定监听端口[%s:%u]失败，错误：(%d)%s",
                    "Database master service binding listening port [%s:%u] failed, error: (%d)%s"),
          address.c_str(), static_cast<unsigned>(settings_.port), error, std::strerror(error));
    listener_.Close();
    return kListenerBindFailed;
  }
  port_ = listener_.LocalPort();
  services_.listening_port = port_;
  local_addresses_ = platform::LocalIpv4Addresses();
  stop_.store(false);
  try {
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  } catch (const std::system_error&) {
    listener_.Close();
    TraceText(kListenName, 1, 10007004, LocalText("创建线程 TCPListenerThreadProc 失败", "Failed to create thread TCPListenerThreadProc"));
    return kListenerThreadFailed;
  }
  Trace(kListenName, 1, 10007003,
        LocalText("数据库主服务启动TCP监听[%s:%u]成功", "Database master service started TCP listening[%s:%u] successfully"),
        address.c_str(), static_cast<unsigned>(port_));
  return kListenerStarted;
}

void NativeListener::Stop() {
  while (!StopWithin(UINT32_MAX)) {
  }
}

bool NativeListener::StopWithin(uint32_t wait_ms) {
  stop_.store(true, std::memory_order_release);
  if (accept_thread_.joinable()) accept_thread_.join();
  listener_.Close();
  std::unique_lock<std::mutex> hold(mutex_);
  return ended_.wait_for(hold, std::chrono::milliseconds(wait_ms), [this] { return live_.load() == 0; });
}

void NativeListener::AcceptLoop() {
  while (!stop_.load(std::memory_order_acquire)) {
    platform::Socket connection;
    if (listener_.Accept(&connection, settings_.slice_ms) != platform::SocketStatus::kOk) continue;
    if (stop_.load(std::memory_order_acquire)) break;
    if (settings_.trace_connections) {
      Trace(kAcceptName, 21, 10006001,
            LocalText("接收到客户端连接请求，开启接收线程，客户端IP地址：%s",
                      "Receiving client connection request, opening receiving thread, client IP address: %s"),
            connection.PeerHost().c_str());
    }
    live_.fetch_add(1);
    auto socket = std::make_shared<platform::Socket>(std::move(connection));
    if (!start_thread_([this, socket] { Serve(std::move(*socket)); })) {
      Trace(kAcceptName, 1, 10006002, LocalText("打开处理线程失败，错误码：%d", "Failed to open processing thread, error code: %d"),
            EAGAIN);
      socket->Close();
      EndConnection();
    }
  }
  TraceText(kAcceptName, 3, 10006004, LocalText("关闭TCP监听线程！", "Close the TCP listener thread!"));
}

void NativeListener::Serve(platform::Socket socket) {
  SessionInfo* record = nullptr;
  const NewSession request = ConnectionSession(socket.fd(), kSessionNative, "TCPProcessThread");
  const bool ready = socket.SetNoDelay(true) == platform::SocketStatus::kOk &&
                     socket.SetSendTimeout(settings_.send_timeout_ms) == platform::SocketStatus::kOk;
  if (ready && CreateSession(*services_.sessions, read_, request, &record) == kOk) {
    const PreLoginPool::Entry entry = pre_login_.Enter(record->id());
    if (entry.evict_id != 0) services_.sessions->KillSession(entry.evict_id, 1);
    // Past twice the pool the connection is closed at once (a killed mark
    // of its own ends it before it reads a byte).
    if (!entry.admitted) record->kill_state.store(kKillConnection, std::memory_order_release);
    // The descriptor stays open until the record has left the table, so a
    // walker that reaches the record never meets a reused descriptor.
    SocketStream stream(std::move(socket));
    std::string peer;
    {
      NativeSession session(&stream, record, services_);
      peer = PeerText(*record).text;
      Trace("TCPProcessThread", 3, 10005001,
            LocalText("客户端[%s]连接处理线程启动！", "Client [%s] connection processing thread started!"), peer.c_str());
      (void)session.Run();
    }
    pre_login_.Leave(record->id());
    UnregisterSession(*services_.sessions, &record);
    Trace("TCPProcessThread", 3, 10005003,
          LocalText("客户端[%s]连接处理线程退出！", "Client [%s] connection handler thread exits!"), peer.c_str());
  }
  EndConnection();
}

void NativeListener::EndConnection() {
  std::lock_guard<std::mutex> hold(mutex_);
  live_.fetch_sub(1);
  ended_.notify_all();
}

}  // namespace trelun::native
