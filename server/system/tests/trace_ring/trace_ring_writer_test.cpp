#include "server/system/trace_ring_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/log/trace_file.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/storage_objects.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kSmallRing = 68 + 1024;
constexpr uint32_t kThread = 42;
constexpr int32_t kLevel = 3;
constexpr MessageCode kCode = 100005000;

struct FileEntry {
  MessageCode code;
  std::string text;
};
std::vector<FileEntry> file_entries;

void CaptureFile(const char*, uint32_t, int32_t, MessageCode code, const char* text) {
  file_entries.push_back({code, text});
}

class FixedLevel : public TraceLevelSource {
 public:
  explicit FixedLevel(int32_t level) : level_(level) {}
  bool TraceLevel(int32_t* level) const override {
    *level = level_;
    return level_ >= 0;
  }

 private:
  int32_t level_;  // -1: no header
};

// A small ring in this process's memory and its event.
class SmallRing {
 public:
  SmallRing() : memory_(kSmallRing / 4 + 1) {
    auto image = formats::NewLogRingImage(formats::RingKind::kTrace, kSmallRing);
    std::memcpy(memory_.data(), image.data(), image.size());
    view_ = formats::LogRingView(reinterpret_cast<std::byte*>(memory_.data()), kSmallRing);
    EXPECT_EQ(event_.CreateOrOpen("Global\\TestTraceEvent", platform::ResetMode::kAuto), 0);
  }
  formats::LogRingView view() const { return view_; }
  platform::NamedEvent& event() { return event_; }
  std::string Bytes(int32_t at, int32_t length) const {
    return std::string(reinterpret_cast<const char*>(view_.Bytes(at, length).data()), static_cast<size_t>(length));
  }

 private:
  formats::testing::TestInstance instance_;
  std::vector<uint32_t> memory_;
  formats::LogRingView view_;
  platform::NamedEvent event_;
};

size_t PrefixLength() {
  char prefix[512];
  return FormatTracePrefix(prefix, sizeof prefix, platform::LocalDateTimeNow(), kThread, kLevel, kCode, "T");
}

TEST(TraceRingWriterTest, PlacesEntriesByTheRingRule) {
  const auto p = static_cast<int32_t>(PrefixLength());
  constexpr int32_t H = 68, T = kSmallRing;
  struct Case {
    const char* name;
    int32_t write, read;
    int32_t entry;  // prefix and text
    int32_t result;
    int32_t new_write;
    int32_t first;  // bytes placed at the write position (the rest at H)
    bool signalled;
  };
  const Case cases[] = {
      {"first entry of an empty ring", H, H, p + 10, 1, H + p + 10, p + 10, false},
      {"reader near the start: no wrap, the writer waits", 1000, H + 100, p + 10, 0, 1000, 0, true},
      {"entry ending exactly at the end", 800, 500, T - 800, 1, H, T - 800, true},
      {"prefix split by the wrap", T - 10, 500, p + 50, 1, H + p + 40, 10, true},
      {"half the ring of text", H, H, p + T / 2, 1, H + p + T / 2, p + T / 2, true},
      {"full ring", 500, 600, p + 10, 0, 500, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallRing ring;
    ring.view().StoreWritePos(c.write);
    ring.view().StoreReadPos(c.read);
    LockPair lock;
    FixedLevel level(10);
    file_entries.clear();
    TraceRingWriter writer(ring.view(), &ring.event(), lock, &level, {3, 1, CaptureFile});
    const std::string text(static_cast<size_t>(c.entry - p), 'x');
    EXPECT_EQ(writer.WriteEntry("T", kThread, kLevel, kCode, text.c_str()), c.result);
    EXPECT_EQ(ring.view().LoadWritePos(), c.new_write);
    EXPECT_EQ(ring.event().Wait(0), c.signalled);
    if (c.result == 1) {
      const std::string placed = ring.Bytes(c.write, c.first) + ring.Bytes(H, c.entry - c.first);
      EXPECT_EQ(placed.substr(0, 2), "\r\n");
      EXPECT_EQ(placed.substr(static_cast<size_t>(p)), text);
      EXPECT_TRUE(file_entries.empty());
    } else {
      ASSERT_EQ(file_entries.size(), 2u);  // the notice, then the entry itself
      EXPECT_EQ(file_entries[0].code, kTraceRingFullCode);
      EXPECT_EQ(file_entries[1].text, text);
    }
  }
}

// A failure's line or what a start recovered must not wait for the
// reader's next turn: a kill of both services in between would lose it.
TEST(TraceRingWriterTest, ImportantEntriesWakeTheReaderAtOnce) {
  for (const int32_t level : {0, 1, 2, 3}) {
    SCOPED_TRACE(level);
    SmallRing ring;
    ring.view().StoreWritePos(68);
    ring.view().StoreReadPos(68);
    LockPair lock;
    FixedLevel filter(10);
    TraceRingWriter writer(ring.view(), &ring.event(), lock, &filter, {3, 1, CaptureFile});
    EXPECT_EQ(writer.WriteEntry("T", kThread, level, kCode, "short"), 1);
    EXPECT_EQ(ring.event().Wait(0), level <= kTraceLevelWakesReader);
  }
}

TEST(TraceRingWriterTest, TextLongerThanHalfTheRingGoesToTheFile) {
  SmallRing ring;
  LockPair lock;
  FixedLevel level(10);
  file_entries.clear();
  TraceRingWriter writer(ring.view(), &ring.event(), lock, &level, {3, 1, CaptureFile});
  const std::string text(kSmallRing / 2 + 1, 'y');
  EXPECT_EQ(writer.WriteEntry("T", kThread, kLevel, kCode, text.c_str()), 1);
  EXPECT_EQ(ring.view().LoadWritePos(), 68);
  ASSERT_EQ(file_entries.size(), 2u);
  EXPECT_EQ(file_entries[0].code, kTraceEntryTooLargeCode);
  EXPECT_EQ(file_entries[1].code, kCode);
  EXPECT_EQ(file_entries[1].text, text);
}

std::string ReadWhole(const fs::path& path) {
  std::string content;
  EXPECT_EQ(platform::ReadWholeFile(path.string(), &content), 0) << path;
  return content;
}

TEST(TraceRingWriterTest, EntryOfAFullRingLandsInTheServiceLogFile) {
  // In a child: the service log file is bound to the program folder of the
  // process at its first entry, which must be this test's instance.
  const pid_t child = platform::testing::StartChild([] {
    SmallRing ring;
    ring.view().StoreWritePos(500);
    ring.view().StoreReadPos(600);
    LockPair lock;
    TraceRingWriter writer(ring.view(), &ring.event(), lock, nullptr, {2, 1, nullptr});
    if (writer.WriteEntry("Full", 0, 1, kCode, "the entry itself") != 0) return 1;
    const std::string logged = ReadWhole(fs::path(platform::ProgramFolder()) / kTraceFileName);
    const size_t notice = logged.find(" 2 100000011 Full ");
    const size_t entry = logged.find(" 1 100005000 Full the entry itself");
    return notice != std::string::npos && entry != std::string::npos && notice < entry ? 0 : 2;
  });
  EXPECT_EQ(platform::testing::WaitChild(child), 0);
}

TEST(TraceRingWriterTest, LevelFilterFollowsParameter6) {
  struct Case {
    int32_t parameter;  // -1: no system-file header yet
    int32_t level;
    bool accepted;
  };
  const Case cases[] = {{-1, 10, true}, {-1, 11, false}, {3, 3, true}, {3, 4, false}, {0, 0, true}, {0, 1, false}};
  SmallRing ring;
  LockPair lock;
  for (const Case& c : cases) {
    FixedLevel level(c.parameter);
    TraceRingWriter writer(ring.view(), &ring.event(), lock, &level, {});
    EXPECT_EQ(writer.Accepts(c.level), c.accepted) << c.parameter << " " << c.level;
  }
}

#ifdef TRELUN_STORAGE_STANDIN

TEST(TraceRingWriterTest, RealDrainLosesAndReordersNothing) {
  formats::testing::TestInstance instance;
  testing::StandIn standin(instance.home());
  standin.Start({});
  ASSERT_TRUE(standin.WaitReady());
  SystemManageSettings settings;
  settings.retry_interval_ms = 5;
  settings.install_trace_ring = false;
  CSystemManage manage(settings);
  ASSERT_EQ(manage.InitData(), 0);
  std::mt19937 random(27);
  constexpr int kEntries = 2500;
  std::vector<size_t> sizes;
  for (int i = 0; i < kEntries; ++i) {
    sizes.push_back(random() % 6000);
    const std::string text = "#" + std::to_string(i) + ":" + std::string(sizes.back(), 'x');
    ASSERT_EQ(manage.WriteTraceToMemory("Drained", 0, 1, kCode, text.c_str()), 1) << i;
  }
  manage.ReleaseData();
  ASSERT_EQ(standin.Stop(), 0);

  std::string logged;
  for (const auto& entry : fs::directory_iterator(fs::path(instance.home()) / "Log")) {
    if (entry.path().filename().string().rfind("TrelunService", 0) == 0) logged += ReadWhole(entry.path());
  }
  // Nothing went to the fall-back file (which the stand-in's own log uses).
  EXPECT_EQ(ReadWhole(fs::path(instance.home()) / kTraceFileName).find("Drained"), std::string::npos);
  size_t at = 0;
  for (int i = 0; i < kEntries; ++i) {
    const std::string marker = "#" + std::to_string(i) + ":";
    const size_t found = logged.find(marker, at);
    ASSERT_NE(found, std::string::npos) << "entry " << i;
    const size_t payload = found + marker.size();
    ASSERT_EQ(logged.compare(payload, sizes[i], std::string(sizes[i], 'x')), 0) << "entry " << i;
    const size_t end = payload + sizes[i];
    ASSERT_TRUE(end == logged.size() || logged.compare(end, 2, "\r\n") == 0) << "entry " << i;
    at = end;
  }
}

#endif

}  // namespace
}  // namespace trelun
