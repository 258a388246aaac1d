#include "storage_service/system_file_refusal.h"

#include <cstdio>

#include "core/log/trace.h"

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
      Trace(kName, 1, 10020030,
            LocalText("系统文件%s短于文件头记录的大小：文件长度%lld字节，应为%lld字节",
                      "System file %s is shorter than its header states: %lld bytes long, %lld bytes expected"),
            file, static_cast<long long>(defect.found), static_cast<long long>(defect.expected));
      return;
    case SystemFileFault::kField:
      Trace(kName, 1, 10020031,
            LocalText("系统文件%s的%s已损坏：字段%s的值为%s，应为%s",
                      "System file %s has a damaged %s: field %s is %s, expected %s"),
            file, defect.area, defect.field, ValueText(defect, defect.found).c_str(), ExpectedText(defect).c_str());
      return;
    case SystemFileFault::kBlockOutside:
      Trace(kName, 1, 10020032,
            LocalText("系统文件%s：映射项%d指向偏移%lld处的块%d，该位置不是文件头记录的%lld字节内的块位置",
                      "System file %s: map entry %d names block %d at offset %lld, which is not a block position "
                      "inside the %lld bytes its header states"),
            file, defect.entry, defect.block_number, static_cast<long long>(defect.found),
            static_cast<long long>(defect.expected));
      return;
    case SystemFileFault::kChainLink:
      Trace(kName, 1, 10020033,
            LocalText("系统文件%s：%s链接到%lld，该位置不是映射项",
                      "System file %s: the %s links %lld, which is not a map entry"),
            file, ChainText(defect).c_str(), static_cast<long long>(defect.found));
      return;
    case SystemFileFault::kChainLoop:
      Trace(kName, 1, 10020034,
            LocalText("系统文件%s：%s的链接多于映射的%lld个项（链成环，或块同时在两条链上）",
                      "System file %s: the %s takes more links than the map's %lld entries (a loop, or a block on "
                      "two chains)"),
            file, ChainText(defect).c_str(), static_cast<long long>(defect.found));
      return;
  }
}

}  // namespace trelun::storage_service
