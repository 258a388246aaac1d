#include "platform/service/service_dispatcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/paths.h"
#include "platform/service/service_files.h"

namespace trelun::platform {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT};
constexpr char kStopByte = 's';
constexpr char kQuitByte = 'q';

// The write end of the wake pipe while a dispatcher runs; -1 otherwise.
std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_dispatcher_active{false};
// The context of the service main that runs in this process while its
// start is pending; null before and after.
std::atomic<ServiceContext*> g_running_context{nullptr};

// How often a long start rewrites its status with a higher progress.
constexpr auto kProgressInterval = std::chrono::seconds(1);

// Only an async-signal-safe write: the control thread does the rest.
void OnStopSignal(int) {
  int saved_errno = errno;
  int fd = g_wake_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    ssize_t ignored = write(fd, &kStopByte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

// Held for the life of the service: a second process that tries to run the
// same service of the same instance is refused before it touches the status.
class ServiceLock {
 public:
  ServiceResult Acquire(std::string_view name) {
    if (!MakeFolders(ServiceStatusFolder(), 0700)) return ServiceResult::kSystemError;
    fd_ = open(ServiceLockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return ServiceResult::kSystemError;
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return ServiceResult::kOk;
    return errno == EWOULDBLOCK ? ServiceResult::kAlreadyRunning : ServiceResult::kSystemError;
  }
  ~ServiceLock() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};

// Routes SIGTERM and SIGINT to a pipe that a control thread reads, and
// restores the previous handling when it goes.
class StopSignalRoute {
 public:
  explicit StopSignalRoute(ServiceContext& context) : context_(context) {}

  [[nodiscard]] ServiceResult Open() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return ServiceResult::kSystemError;
    g_wake_fd.store(pipe_[1]);
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      if (sigaction(kStopSignals[i], &action, &previous_[i]) != 0) {
        return ServiceResult::kSystemError;
      }
      installed_ = i + 1;
    }
    if (pthread_create(&thread_, nullptr, &StopSignalRoute::RunThread, this) != 0) {
      return ServiceResult::kSystemError;
    }
    thread_started_ = true;
    return ServiceResult::kOk;
  }

  ~StopSignalRoute() {
    if (thread_started_) {
      ssize_t ignored = write(pipe_[1], &kQuitByte, 1);
      (void)ignored;
      pthread_join(thread_, nullptr);
    }
    for (size_t i = 0; i < installed_; ++i) sigaction(kStopSignals[i], &previous_[i], nullptr);
    g_wake_fd.store(-1);
    for (int fd : pipe_) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  static void* RunThread(void* self) {
    static_cast<StopSignalRoute*>(self)->ReadControls();
    return nullptr;
  }

  void ReadControls() {
    for (;;) {
      pollfd readable = {pipe_[0], POLLIN, 0};
      if (poll(&readable, 1, -1) < 0 && errno != EINTR) return;
      char bytes[16];
      ssize_t n = read(pipe_[0], bytes, sizeof bytes);
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == kQuitByte) return;
        context_.RequestStop();
      }
    }
  }

  ServiceContext& context_;
  int pipe_[2] = {-1, -1};
  struct sigaction previous_[std::size(kStopSignals)] = {};
  size_t installed_ = 0;
  pthread_t thread_{};
  bool thread_started_ = false;
};

}  // namespace

ServiceContext::ServiceContext(std::string name, ProcessIdentity process)
    : name_(std::move(name)), process_(process) {}

ServiceResult ServiceContext::Report(ServiceState state, int exit_code) {
  std::lock_guard<std::mutex> guard(mutex_);
  return WriteStatusLocked(state, exit_code);
}

ServiceResult ServiceContext::WriteStatusLocked(ServiceState state, int exit_code) {
  ServiceStatus status;
  status.state = state;
  status.process = process_;
  status.exit_code = exit_code;
  status.start_progress = start_progress_;
  const ServiceResult written = WriteServiceStatus(name_, status);
  if (written == ServiceResult::kOk) state_ = state;
  return written;
}

ServiceResult ServiceContext::ReportUnlessStopping(ServiceState state) {
  // Checked under the lock: a stop request that raced ahead has either been
  // seen here or writes "stop pending" after this.
  std::lock_guard<std::mutex> guard(mutex_);
  if (StopRequested()) return ServiceResult::kOk;
  return WriteStatusLocked(state, 0);
}

ServiceResult ServiceContext::ReportRunning() {
  // Progress means nothing once running: later calls stop at the pointer.
  ServiceContext* self = this;
  g_running_context.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  return ReportUnlessStopping(ServiceState::kRunning);
}

void ServiceContext::ReportStartProgress() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (StopRequested() || state_ != ServiceState::kStartPending) return;
  const auto now = std::chrono::steady_clock::now();
  if (start_progress_ != 0 && now - progress_written_ < kProgressInterval) return;
  ++start_progress_;
  progress_written_ = now;
  (void)WriteStatusLocked(ServiceState::kStartPending, 0);  // a failed write only shortens the starter's wait
}

void ReportServiceStartProgress() {
  if (ServiceContext* context = g_running_context.load(std::memory_order_acquire)) context->ReportStartProgress();
}

void ServiceContext::SetStopHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  stop_handler_ = std::move(handler);
}

void ServiceContext::RequestStop() {
  if (stop_requested_.exchange(true, std::memory_order_acq_rel)) return;
  (void)Report(ServiceState::kStopPending);  // a failed write leaves the older state; stopping goes on
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    handler = stop_handler_;
  }
  if (handler) handler();
  stop_event_.Set();
}

ServiceResult RunServiceDispatcher(std::string_view name, const ServiceMainFunction& service_main,
                                   int* exit_code) {
  if (!IsValidServiceName(name)) return ServiceResult::kInvalidName;
  if (g_dispatcher_active.exchange(true)) return ServiceResult::kAlreadyRunning;
  struct ActiveGuard {
    ~ActiveGuard() { g_dispatcher_active.store(false); }
  } active_guard;

  ServiceLock lock;
  ServiceResult result = lock.Acquire(name);
  if (result != ServiceResult::kOk) return result;
  ServiceContext context{std::string(name), CurrentProcessIdentity()};
  int code = 0;
  {
    // Routed before the status names this process: whoever reads it may stop it.
    StopSignalRoute route(context);
    result = route.Open();
    if (result == ServiceResult::kOk) {
      result = context.ReportUnlessStopping(ServiceState::kStartPending);
    }
    if (result != ServiceResult::kOk) return result;
    g_running_context.store(&context, std::memory_order_release);
    code = service_main(context);
    g_running_context.store(nullptr, std::memory_order_release);  // a start that failed
  }
  if (exit_code != nullptr) *exit_code = code;
  return context.Report(ServiceState::kStopped, code);
}

}  // namespace trelun::platform
