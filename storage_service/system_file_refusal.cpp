#include "storage_service/system_file_refusal.h"

#include <cstdio>

#include "core/log/trace.h"
#include "core/messages/log_entries.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kName = "InitSysEnvironment";

// A magic as its four characters, the unprintable ones escaped.
std::string FourCharacters(int64_t value) {
  std::string text = "\"";
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text + "\"";
}

std::string ValueText(const SystemFileDefect& defect, int64_t value) {
  return defect.four_characters ? FourCharacters(value) : std::to_string(value);
}

std::string ExpectedText(const SystemFileDefect& defect) {
  const std::string value = ValueText(defect, defect.expected);
  switch (defect.expectation) {
    case Expectation::kAtLeast: return LocalText("至少", "at least ") + value;
    case Expectation::kAtMost: return LocalText("至多", "at most ") + value;
    case Expectation::kEqual: break;
  }
  return value;
}

std::string ChainText(const SystemFileDefect& defect) {
  char text[96] = "";
  switch (defect.chain) {
    case SystemChain::kReusable: return LocalText("可重用块链", "reusable chain");
    case SystemChain::kFull:
      std::snprintf(text, sizeof text, LocalText("类型%d的满块链", "full chain of kind %d"), defect.kind);
      break;
    case SystemChain::kFreeSpace:
      std::snprintf(text, sizeof text, LocalText("类型%d的空闲块链", "free-space chain of kind %d"), defect.kind);
      break;
  }
  return text;
}

}  // namespace

void LogSystemFileRefusal(const std::string& path, const SystemFileDefect& defect) {
  const char* file = path.c_str();
  switch (defect.fault) {
    case SystemFileFault::kNone: return;
    case SystemFileFault::kShorterThanStated:
      Trace(kName, kLogSystemFileShorterHeaderStates,
            file, static_cast<long long>(defect.found), static_cast<long long>(defect.expected));
      return;
    case SystemFileFault::kField:
      Trace(kName, kLogSystemFileDamaged,
            file, defect.area, defect.field, ValueText(defect, defect.found).c_str(), ExpectedText(defect).c_str());
      return;
    case SystemFileFault::kBlockOutside:
      Trace(kName, kLogSystemFileMapEntryNamesBlock,
            file, defect.entry, defect.block_number, static_cast<long long>(defect.found),
            static_cast<long long>(defect.expected));
      return;
    case SystemFileFault::kChainLink:
      Trace(kName, kLogSystemFileLinks, file, ChainText(defect).c_str(), static_cast<long long>(defect.found));
      return;
    case SystemFileFault::kChainLoop:
      Trace(kName, kLogSystemFileTakesMoreLinksMap,
            file, ChainText(defect).c_str(), static_cast<long long>(defect.found));
      return;
  }
}

}  // namespace trelun::storage_service
