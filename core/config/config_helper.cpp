#include "core/config/config_helper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/config/shared_config_area.h"
#include "core/text/text_compare.h"
#include "platform/atomic_file.h"

namespace trelun {
namespace {

std::string_view Trimmed(const char* text) { return text == nullptr ? std::string_view() : TrimConfigText(text); }

int32_t ParseLeadingInt(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 0x80000000LL) value = 0x80000000LL;  // saturate, never overflow
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

// Holds a channel's lock for a scope; Held() is false when it was not had.
class ChannelLock {
 public:
  explicit ChannelLock(ConfigChangeChannel* channel) : channel_(channel) {
    held_ = channel_ != nullptr && channel_->Lock();
  }
  ~ChannelLock() {
    if (held_) channel_->Unlock();
  }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;
  bool Held() const { return held_; }

 private:
  ConfigChangeChannel* channel_;
  bool held_;
};

}  // namespace

ConfigHelper::~ConfigHelper() = default;

bool ConfigHelper::Load(const std::string& path) {
  ClearSections();
  path_ = path;
  std::string text;
  bool missing = false;
  if (!ReadWholeFile(text, missing)) return false;
  return ParseIniText(text, sections_);
}

bool ConfigHelper::ReadWholeFile(std::string& text, bool& missing) const {
  missing = true;
  if (path_.empty()) return false;
  int error = platform::ReadWholeFile(path_, &text);
  missing = error == ENOENT || (error == 0 && text.empty());
  return error == 0 && !text.empty();
}

IniSection* ConfigHelper::FindSection(std::string_view name) {
  for (IniSection& s : sections_) {
    if (EqualsNoCase(s.name, name)) return &s;
  }
  return nullptr;
}

const IniSection* ConfigHelper::FindSection(std::string_view name) const {
  return const_cast<ConfigHelper*>(this)->FindSection(name);
}

const std::string* ConfigHelper::FindValue(const char* section, const char* key) const {
  std::string_view wanted_section = Trimmed(section);
  std::string_view wanted_key = Trimmed(key);
  if (wanted_section.empty() || wanted_key.empty()) return nullptr;
  return FindIniValue(sections_, wanted_section, wanted_key);
}

int32_t ConfigHelper::GetString(const char* section, const char* key, const char* fallback, char* buffer,
                                size_t size) const {
  if (buffer == nullptr || size == 0) return kNoText;
  const std::string* found = FindValue(section, key);
  if (found == nullptr && fallback == nullptr) {
    buffer[0] = '\0';
    return kNoText;
  }
  std::string_view text = found != nullptr ? std::string_view(*found) : Trimmed(fallback);
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return kOk;
}

std::string ConfigHelper::GetText(const char* section, const char* key, const char* fallback) const {
  const std::string* found = FindValue(section, key);
  return std::string(found != nullptr ? std::string_view(*found) : Trimmed(fallback));
}

int32_t ConfigHelper::GetInt(const char* section, const char* key, int32_t fallback) const {
  char fallback_text[16];
  std::snprintf(fallback_text, sizeof fallback_text, "%d", fallback);
  char buffer[32];
  (void)GetString(section, key, fallback_text, buffer, sizeof buffer);  // with a fallback there is always a text
  return ParseLeadingInt(buffer);
}

bool ConfigHelper::SetString(const char* section, const char* key, const char* value) {
  bool io_failed = false;
  return SetStringTrimmed(Trimmed(section), Trimmed(key), Trimmed(value), io_failed);
}

bool ConfigHelper::SetStringTrimmed(std::string_view section, std::string_view key, std::string_view value,
                                    bool& io_failed) {
  io_failed = false;
  // A line break or a key that reads as something else would write other
  // entries or sections into the file than the one asked for.
  if (section.empty() || key.empty() || !IniLineHolds(key, value)) return false;
  IniSection* held = FindSection(section);
  if (held == nullptr && sections_.size() >= kMaxSections) return false;
  if (WriteKeyToFile(section, key, value) == FileEdit::kFailed) {
    io_failed = true;
    return false;
  }
  if (held == nullptr) {
    sections_.push_back(IniSection{std::string(section), {}});
    held = &sections_.back();
  }
  for (IniEntry& entry : held->entries) {
    if (EqualsNoCase(entry.key, key)) {
      entry.value = value;
      return true;
    }
  }
  held->entries.push_back(IniEntry{std::string(key), std::string(value)});
  return true;
}

ConfigHelper::FileEdit ConfigHelper::WriteKeyToFile(std::string_view section, std::string_view key,
                                                    std::string_view value) {
  std::string text;
  bool missing = false;
  if (!ReadWholeFile(text, missing)) return missing ? FileEdit::kSectionNotInFile : FileEdit::kFailed;
  std::string rewritten;
  if (!RewriteIniKey(text, section, key, value, rewritten)) return FileEdit::kSectionNotInFile;
  return platform::ReplaceFileContents(path_, rewritten) == 0 ? FileEdit::kWritten : FileEdit::kFailed;
}

bool ConfigHelper::OpenSharedMemory() {
  if (channel_ != nullptr) return true;
  channel_ = OpenInstanceChangeChannel();
  return channel_ != nullptr;
}

void ConfigHelper::AttachChangeChannel(std::unique_ptr<ConfigChangeChannel> channel) {
  channel_ = std::move(channel);
}

bool ConfigHelper::CloseSharedMemory() {
  if (channel_ == nullptr) return false;
  channel_.reset();
  return true;
}

bool ConfigHelper::ApplySharedChanges(uint8_t own_writer) {
  if (channel_ == nullptr) return false;
  SharedConfigArea area(channel_->Area());
  if (area.Writer() == own_writer) return false;
  uint32_t count = area.Count();
  uint32_t kept_from = count;
  for (uint32_t i = 0; i < count; ++i) {
    SharedConfigChange change = area.Entry(i);
    bool io_failed = false;
    SetStringTrimmed(Trimmed(change.section), Trimmed(change.key), Trimmed(change.value), io_failed);
    if (io_failed) {  // keep it and what follows, in order, for the next time
      kept_from = i;
      break;
    }
  }
  if (kept_from == count) {
    area.Reset(kOtherWriter);
  } else {
    area.DropFront(kept_from);
  }
  return true;
}

bool ConfigHelper::TakeOverQueue(uint8_t writer) {
  SharedConfigArea area(channel_->Area());
  if (area.Writer() == writer) return true;
  ApplySharedChanges(writer);
  if (area.Count() != 0) return false;  // some of the other side's changes could not be applied yet
  area.Reset(writer);
  return true;
}

bool ConfigHelper::AddSharedChange(const char* section, const char* key, const char* value, uint8_t writer) {
  if (channel_ == nullptr) return false;
  SharedConfigArea area(channel_->Area());
  if (!SharedConfigArea::Fits(Trimmed(section), Trimmed(key), Trimmed(value))) return false;
  if (!TakeOverQueue(writer)) return false;
  return area.Append(Trimmed(section), Trimmed(key), Trimmed(value));
}

void ConfigHelper::SyncSharedChanges(uint8_t own_writer) {
  if (channel_ == nullptr) return;
  SharedConfigArea area(channel_->Area());
  if (area.Writer() == own_writer || area.Count() == 0) return;
  ChannelLock lock(channel_.get());
  if (lock.Held()) ApplySharedChanges(own_writer);
}

bool ConfigHelper::SetAndShare(const char* section, const char* key, const char* value, uint8_t own_writer) {
  if (channel_ == nullptr) return SetString(section, key, value);
  ChannelLock lock(channel_.get());
  if (!lock.Held()) return false;
  if (!TakeOverQueue(own_writer)) return false;
  SharedConfigArea area(channel_->Area());
  if (area.Count() >= kSharedConfigMaxEntries ||
      !SharedConfigArea::Fits(Trimmed(section), Trimmed(key), Trimmed(value))) {
    return false;
  }
  if (!SetString(section, key, value)) return false;
  return area.Append(Trimmed(section), Trimmed(key), Trimmed(value));
}

}  // namespace trelun
