#pragma once
// ConfigHelper holds "TrelunConfig.ini" in memory: the file is parsed once,
// reads are answered from memory, and each write changes memory and edits
// the key's line in the file. A process that shares the configuration with
// the other service of its instance also queues its writes in the shared
// change area, and applies the other side's queued writes before it reads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/config/config_change_channel.h"
#include "core/config/ini_text.h"

namespace trelun {

class ConfigHelper {
 public:
  // Sections held in memory at most (one more than a file may bring).
  static constexpr size_t kMaxSections = 8;

  ConfigHelper() = default;
  ConfigHelper(const ConfigHelper&) = delete;
  ConfigHelper& operator=(const ConfigHelper&) = delete;
  virtual ~ConfigHelper();

  // Forgets what is held and parses the file at `path`. False when the file
  // is missing, unreadable, empty or malformed (what was read up to the
  // fault stays).
  bool Load(const std::string& path);
  const std::string& GetFileName() const { return path_; }
  void ClearSections() { sections_.clear(); }

  // Copies the value of section/key, or else `fallback` (null: none), cut to
  // size - 1 bytes, into buffer. 0 when a text was copied; -1 (buffer "")
  // when there was none, or buffer is null or size 0.
  int32_t GetString(const char* section, const char* key, const char* fallback, char* buffer, size_t size) const;
  // The whole value, or the trimmed fallback ("" for null).
  std::string GetText(const char* section, const char* key, const char* fallback) const;
  // The value read as a decimal integer (digits up to the first other
  // character; 0 without digits), or `fallback` when the key is absent.
  int32_t GetInt(const char* section, const char* key, int32_t fallback) const;

  // Sets section/key to value in memory and in the file (atomically
  // replaced). A section that the file does not have changes memory only.
  // False when section or key is empty, when one line of the file cannot
  // hold the key and value (IniLineHolds: a line break, a key with "=" or
  // one that opens a comment or header), when a ninth section would be
  // needed, or when the file could not be rewritten (memory then unchanged).
  bool SetString(const char* section, const char* key, const char* value);

  // Shared change queue. Only the two services share their configuration:
  // each calls OpenSharedMemory at start-up, which joins the instance's area
  // (creating it when it is new); tools and clients never touch it. Attach
  // uses a given channel instead. Close returns false when none was open.
  bool OpenSharedMemory();
  void AttachChangeChannel(std::unique_ptr<ConfigChangeChannel> channel);
  bool CloseSharedMemory();
  bool HasSharedMemory() const { return channel_ != nullptr; }

  // The caller holds the channel lock for these two.
  // Applies the queued changes of the other writer (SetString each) and
  // empties the queue; false when there was no channel or the queue was the
  // caller's own. Changes the file could not take stay queued.
  bool ApplySharedChanges(uint8_t own_writer);
  // Queues a change as `writer`, applying the other writer's queued changes
  // first so that none of them is dropped. False without a channel, when 80
  // changes are queued, or when a text is too long for its field.
  bool AddSharedChange(const char* section, const char* key, const char* value, uint8_t writer);

  // Under the channel lock: applies the other writer's changes when any are
  // queued. For a reader about to read.
  void SyncSharedChanges(uint8_t own_writer);
  // Under the channel lock: SetString, and queue the change for the other
  // side. A change that could not be queued (queue full, text too long, the
  // lock not had) is refused before anything changes.
  bool SetAndShare(const char* section, const char* key, const char* value, uint8_t own_writer);

 private:
  enum class FileEdit { kWritten, kSectionNotInFile, kFailed };

  // The value of the first equal key in the first equal section, or null.
  const std::string* FindValue(const char* section, const char* key) const;
  IniSection* FindSection(std::string_view name);
  const IniSection* FindSection(std::string_view name) const;
  // Reads the whole file: false with `missing` set when there is nothing to
  // read (no path, no file, empty file), false alone on an I/O failure.
  bool ReadWholeFile(std::string& text, bool& missing) const;
  FileEdit WriteKeyToFile(std::string_view section, std::string_view key, std::string_view value);
  // Makes `writer` the queue's writer, applying the other writer's queued
  // changes first; false when some of them could not be applied yet.
  bool TakeOverQueue(uint8_t writer);
  bool SetStringTrimmed(std::string_view section, std::string_view key, std::string_view value, bool& io_failed);

  std::string path_;
  std::vector<IniSection> sections_;
  std::unique_ptr<ConfigChangeChannel> channel_;
};

}  // namespace trelun
