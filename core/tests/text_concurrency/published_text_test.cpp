#include "core/text/published_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace trelun {
namespace {

std::string CopyOf(const PublishedText& published) {
  char out[PublishedText::kCapacity];
  const int64_t length = published.CopyTo(out);
  return length < 0 ? std::string("<none>") : std::string(out, static_cast<size_t>(length));
}

TEST(PublishedText, CopiesWhatWasPublishedCutOnWholeCharacters) {
  const std::string chinese = "中文";  // two 3-byte characters
  const std::string long_text = std::string(PublishedText::kCapacity - 2, 'x') + chinese;
  const struct Case {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain", "SELECT 1", "SELECT 1"},
      {"empty", "", ""},
      {"Chinese text whole", "SELECT '" + chinese + "'", "SELECT '" + chinese + "'"},
      {"cut inside a character", long_text, std::string(PublishedText::kCapacity - 2, 'x')},
      {"cut after a whole character", std::string(PublishedText::kCapacity - 3, 'x') + chinese,
       std::string(PublishedText::kCapacity - 3, 'x') + "中"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PublishedText published;
    published.Publish(c.text);
    EXPECT_EQ(CopyOf(published), c.expected);
  }
}

TEST(PublishedText, NothingBeforeThePublishAndAfterTheClear) {
  PublishedText published;
  EXPECT_EQ(CopyOf(published), "<none>");
  published.Publish("SELECT 1");
  published.Clear();
  EXPECT_EQ(CopyOf(published), "<none>");
}

// Readers copying while the owner switches between two texts of different
// lengths and letters see one of them whole, never a mix.
TEST(PublishedText, ReadersNeverSeeAMixOfTwoTexts) {
  PublishedText published;
  const std::string long_a(1000, 'a');
  const std::string short_b(300, 'b');
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::atomic<int> whole{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      char out[PublishedText::kCapacity];
      while (!done.load(std::memory_order_acquire)) {
        const int64_t length = published.CopyTo(out);
        if (length < 0) continue;
        const std::string_view seen(out, static_cast<size_t>(length));
        if (seen == long_a || seen == short_b) {
          whole.fetch_add(1, std::memory_order_relaxed);
        } else {
          mixed.fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
  }
  for (int i = 0; i < 200000; ++i) published.Publish(i % 2 == 0 ? long_a : short_b);
  done.store(true, std::memory_order_release);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mixed.load(), 0);
  // The last text stays for a reader after the owner stopped.
  EXPECT_EQ(CopyOf(published), short_b);
}

}  // namespace
}  // namespace trelun
