#include "tools/config/request_checks.h"

#include "core/common/result_codes.h"
#include "platform/utf.h"
#include "tools/config/creation_results.h"
#include "tools/config/ipv4_text.h"

namespace trelun {
namespace {

// The header's name field, its terminator included.
constexpr size_t kNameFieldBytes = 32;
constexpr uint64_t kBytesPerMb = 1048576;
// What the service presets advise at least.
constexpr int32_t kLargeServiceCacheMb = 8192;
constexpr int32_t kLargeServiceLogGroups = 4;
constexpr int32_t kStandardServiceCacheMb = 2048;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool HasControlByte(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

int32_t Refuse(CreationEvents& events, NoticeKey key, std::string subject, int64_t number = 0) {
  events.Notify(CreationNotice{key, std::move(subject), number});
  return kCreateRefused;
}

int32_t CheckSizes(const InstanceRequest& request, CreationEvents& events, CheckedRequest* checked) {
  for (int32_t row = 0; row < kSizeRowCount; ++row) {
    const std::string& typed = request.sizes[row];
    std::string_view text = typed.empty() ? std::string_view(DefaultSizeText(request.preset, row)) : typed;
    switch (ParseSizeText(text, &checked->sizes[row])) {
      case NumberText::kOk: break;
      case NumberText::kNotDigits: return Refuse(events, NoticeKey::kNotDigits, SizeRowName(row));
      case NumberText::kTooLarge: return Refuse(events, NoticeKey::kNumberTooLarge, SizeRowName(row));
    }
  }
  if (checked->sizes[kSystemFileRow] < kSmallestSystemFileMb) {
    return Refuse(events, NoticeKey::kSystemFileTooSmall, SizeRowName(kSystemFileRow));
  }
  return kOk;
}

int32_t CheckPort(std::string_view text, const char* option, CreationEvents& events, int32_t* port) {
  *port = 0;
  if (text.empty()) return kOk;
  return ParsePortText(text, port) ? kOk : Refuse(events, NoticeKey::kPortInvalid, option);
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         !HasControlByte(name) && platform::FindInvalidUtf8(name) == name.size();
}

// The configuration file keeps values trimmed, so a name with blanks at an
// end would read back as another name.
bool IsInstanceName(std::string_view name) {
  return IsPlainFileName(name) && name.size() < kNameFieldBytes && name.front() != ' ' && name.back() != ' ';
}

NumberText ParseSizeText(std::string_view text, int32_t* value) {
  *value = 0;
  text = TrimSpace(text);
  int64_t total = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return NumberText::kNotDigits;
  }
  for (char c : text) {
    total = total * 10 + (c - '0');
    if (total > INT32_MAX) return NumberText::kTooLarge;
  }
  *value = static_cast<int32_t>(total);
  return NumberText::kOk;
}

bool ParsePortText(std::string_view text, int32_t* port) {
  return ParseSizeText(text, port) == NumberText::kOk && *port >= 1 && *port <= 65535;
}

int32_t CheckRequest(const InstanceRequest& request, CreationEvents& events, CheckedRequest* checked) {
  *checked = CheckedRequest{};
  if (!IsInstanceName(request.name)) return Refuse(events, NoticeKey::kNameInvalid, request.name);
  checked->name = request.name;
  if (request.preset < 0 || request.preset >= kPresetCount) {
    return Refuse(events, NoticeKey::kPresetInvalid, "", request.preset);
  }
  checked->preset = request.preset;
  if (int32_t rc = CheckSizes(request, events, checked); rc != kOk) return rc;
  if (int32_t rc = CheckPort(request.listen_port, "port", events, &checked->listen_port); rc != kOk) return rc;
  if (int32_t rc = CheckPort(request.mysql_port, "mysql-port", events, &checked->mysql_port); rc != kOk) return rc;
  checked->local_ip = request.local_ip.empty() ? "255.255.255.255" : request.local_ip;
  uint32_t address = 0;
  if (!ParseIpv4(checked->local_ip, &address)) return Refuse(events, NoticeKey::kAddressInvalid, "local-ip");
  if (!request.listen_ip.empty() && !ParseIpv4(request.listen_ip, &address)) {
    return Refuse(events, NoticeKey::kAddressInvalid, "listen");
  }
  checked->listen_ip = request.listen_ip;
  if (request.password_given && request.password.empty()) return Refuse(events, NoticeKey::kPasswordEmpty, "");
  checked->password_given = request.password_given;
  checked->password = request.password;
  return kOk;
}

int32_t ConfirmWarnings(const CheckedRequest& checked, uint64_t memory_bytes, CreationEvents& events) {
  const int32_t cache = checked.sizes[kCacheRow];
  const int32_t groups = checked.sizes[kLogGroupsRow];
  const auto preset = static_cast<SizePreset>(checked.preset);
  // A warning is asked when its condition holds, and stops the run when declined.
  auto declined = [&events](bool applies, WarningKey key, int64_t value, int64_t bound) {
    return applies && !events.Confirm(CreationWarning{key, value, bound});
  };
  if (preset == SizePreset::kLargeService) {
    if (declined(cache >= 1 && cache < kLargeServiceCacheMb, WarningKey::kLargeServiceSmallCache, cache,
                 kLargeServiceCacheMb) ||
        declined(groups < kLargeServiceLogGroups, WarningKey::kLargeServiceFewLogGroups, groups,
                 kLargeServiceLogGroups)) {
      return kCreateCancelled;
    }
  } else if (preset == SizePreset::kStandardService) {
    if (declined(cache >= 1 && cache < kStandardServiceCacheMb, WarningKey::kStandardServiceSmallCache, cache,
                 kStandardServiceCacheMb)) {
      return kCreateCancelled;
    }
  }
  // The cache is taken from memory when the service starts: one larger
  // than the machine's memory is sure to fail or to swap.
  const auto memory_mb = static_cast<int64_t>(memory_bytes / kBytesPerMb);
  if (declined(memory_bytes != 0 && static_cast<uint64_t>(cache) * kBytesPerMb > memory_bytes,
               WarningKey::kCacheOverMemory, cache, memory_mb)) {
    return kCreateCancelled;
  }
  return kOk;
}

}  // namespace trelun
