#include "platform/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/calendar.h"
#include "platform/paths.h"
#include "platform/timed_path.h"

namespace trelun::platform {
namespace {

// The log entry's level and message code of a crash.
constexpr int kCrashLevel = 0;
constexpr int kCrashMessageCode = 100000000;
constexpr int kMaxFrames = 64;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Settings copied into fixed storage at installation: the handler must not
// allocate or touch a std::string that another thread may be changing.
struct CrashState {
  char dump_pattern[PATH_MAX];
  char operation_name[128];
  long utc_offset_seconds;
  bool write_dump;
};

CrashState g_state;
// The log path in two slots: a change writes the slot not in use and then
// switches to it, so the handler never reads a half-written path.
char g_log_paths[2][PATH_MAX];
std::atomic<int> g_log_slot{0};
// The thread that is writing a report, 0 while none is.
std::atomic<pid_t> g_reporting_thread{0};

// Appends text to a fixed buffer, as far as it fits.
class LineBuffer {
 public:
  void Add(const char* text) {
    while (*text != '\0' && length_ < sizeof buffer_) buffer_[length_++] = *text++;
  }
  void AddNumber(uint64_t value, int width = 0, int base = 10) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = "0123456789ABCDEF"[value % base];
      value /= base;
    } while (value != 0);
    for (int i = count; i < width; ++i) Add("0");
    while (count > 0) {
      char one[2] = {digits[--count], '\0'};
      Add(one);
    }
  }
  void WriteTo(int fd) const {
    size_t done = 0;
    while (done < length_) {
      ssize_t n = write(fd, buffer_ + done, length_ - done);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      done += static_cast<size_t>(n);
    }
  }

 private:
  char buffer_[1024];
  size_t length_ = 0;
};

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
  }
  return "SIGNAL";
}

LocalDateTime LocalTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return DateTimeFromUnix(now.tv_sec + g_state.utc_offset_seconds,
                          static_cast<int>(now.tv_nsec / 1000000));
}

// The log entry, in the log's own line format, followed by a blank line.
void BuildEntry(const LocalDateTime& t, int signal_number, const siginfo_t* info, LineBuffer* line) {
  struct Field {
    const char* before;
    uint64_t value;
    int width;
  };
  const Field fields[] = {
      {"\r\n", uint64_t(t.year), 4}, {"-", uint64_t(t.month), 2},  {"-", uint64_t(t.day), 2},
      {" ", uint64_t(t.hour), 2},    {":", uint64_t(t.minute), 2}, {":", uint64_t(t.second), 2},
      {".", uint64_t(t.millisecond), 3}, {" ", uint64_t(gettid()), 0}, {" ", kCrashLevel, 0},
      {" ", kCrashMessageCode, 0},
  };
  for (const Field& field : fields) {
    line->Add(field.before);
    line->AddNumber(field.value, field.width);
  }
  line->Add(" ");
  line->Add(g_state.operation_name);
  line->Add(" ExceptionName:");
  line->Add(SignalName(signal_number));
  line->Add("\t\tExceptionCode:0X");
  line->AddNumber(static_cast<uint64_t>(signal_number), 0, 16);
  line->Add("\t\tAddress:0X");
  line->AddNumber(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr), 0, 16);
  line->Add("\r\n\r\n");
}

int OpenForCrash(const char* path, int flags) {
  return path[0] == '\0' ? -1 : open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
}

// Ends the process with signal_number, as if nothing had caught it.
[[noreturn]] void DieBy(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // the raised signal lands here
  _exit(128 + signal_number);
}

void OnCrash(int signal_number, siginfo_t* info, void*) {
  pid_t expected = 0;
  if (!g_reporting_thread.compare_exchange_strong(expected, gettid())) {
    // Another thread is writing its report and then ends the process; this
    // one waits for that rather than cut the report short.
    if (expected != gettid()) {
      for (;;) pause();
    }
    DieBy(signal_number);
  }
  const int saved_errno = errno;
  const LocalDateTime now = LocalTimeNow();
  LineBuffer entry;
  BuildEntry(now, signal_number, info, &entry);

  char dump_path[PATH_MAX];
  int dump = -1;
  if (g_state.write_dump && FormatTimedPath(g_state.dump_pattern, now, dump_path, sizeof dump_path)) {
    dump = OpenForCrash(dump_path, O_TRUNC);
  }
  void* frames[kMaxFrames];
  const int frame_count = backtrace(frames, kMaxFrames);
  if (dump >= 0) {
    entry.WriteTo(dump);
    backtrace_symbols_fd(frames, frame_count, dump);
    close(dump);
  }
  int log = OpenForCrash(g_log_paths[g_log_slot.load(std::memory_order_acquire)], O_APPEND);
  if (log >= 0) {
    entry.WriteTo(log);
    close(log);
  }
  entry.WriteTo(STDERR_FILENO);
  backtrace_symbols_fd(frames, frame_count, STDERR_FILENO);
  errno = saved_errno;
  DieBy(signal_number);
}

bool CopyText(const std::string& text, char* out, size_t capacity) {
  if (text.size() >= capacity) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

long CurrentUtcOffset() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

bool MakeDumpFolder(const std::string& pattern) {
  size_t slash = pattern.rfind('/');
  return slash == std::string::npos || slash == 0 || MakeFolders(pattern.substr(0, slash));
}

// Frees a thread's alternate stack when the thread ends.
struct ThreadCrashStack {
  void* memory = nullptr;
  size_t size = 0;
  ~ThreadCrashStack() {
    if (memory == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, size);
  }
};

thread_local ThreadCrashStack t_crash_stack;

}  // namespace

bool SetCrashLogPath(const std::string& log_path) {
  static std::mutex change;
  std::lock_guard<std::mutex> hold(change);
  const int next = 1 - g_log_slot.load(std::memory_order_relaxed);
  if (!CopyText(log_path, g_log_paths[next], sizeof g_log_paths[next])) return false;
  g_log_slot.store(next, std::memory_order_release);
  return true;
}

bool PrepareCrashStackForThread() {
  if (t_crash_stack.memory != nullptr) return true;
  const size_t size = 64 * 1024 + static_cast<size_t>(sysconf(_SC_SIGSTKSZ));
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    int error = errno;
    munmap(memory, size);
    errno = error;
    return false;
  }
  t_crash_stack.memory = memory;
  t_crash_stack.size = size;
  return true;
}

bool InstallCrashHandler(const CrashHandlerSettings& settings) {
  char probe[PATH_MAX];
  if (!FormatTimedPath(settings.dump_path_pattern.c_str(), LocalDateTimeNow(), probe, sizeof probe) ||
      !CopyText(settings.dump_path_pattern, g_state.dump_pattern, sizeof g_state.dump_pattern) ||
      settings.log_path.size() >= PATH_MAX ||
      !CopyText(settings.operation_name, g_state.operation_name, sizeof g_state.operation_name)) {
    errno = EINVAL;
    return false;
  }
  (void)SetCrashLogPath(settings.log_path);  // cannot fail: its length was checked above
  g_state.write_dump = settings.write_dump;
  g_state.utc_offset_seconds = CurrentUtcOffset();
  if (!MakeDumpFolder(settings.dump_path_pattern) || !PrepareCrashStackForThread()) return false;
  // The first backtrace loads the unwinder, which allocates: do it now
  // rather than inside the handler.
  void* warm_up[2];
  backtrace(warm_up, 2);

  struct sigaction action {};
  action.sa_sigaction = OnCrash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kCrashSignals) {
    if (sigaction(signal_number, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace trelun::platform
