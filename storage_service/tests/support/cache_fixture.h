#pragma once
// A private instance for block cache tests: its own TRELUN_HOME (so its
// own object folder), a system-file header, seams that record what they
// are asked, and helpers to make cached files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/cached_file.h"
#include "formats/system_file.h"
#include "platform/paths.h"
#include "storage_service/cache/cache_storage.h"
#include "storage_service/cache/file_storage.h"
#include "storage_service/storage_file_entry.h"

namespace trelun::storage_service::testing {

class CacheTestInstance {
 public:
  CacheTestInstance() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-cache-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home_.c_str(), 1);
  }
  ~CacheTestInstance() {
    std::filesystem::remove_all(platform::InstanceObjectFolder());
    std::filesystem::remove_all(home_);
    unsetenv("TRELUN_HOME");
  }
  CacheTestInstance(const CacheTestInstance&) = delete;
  CacheTestInstance& operator=(const CacheTestInstance&) = delete;
  const std::string& home() const { return home_; }

 private:
  std::string home_;
};

class RecordingSeams final : public CacheThreadSeams {
 public:
  int32_t CreateFileLoadThread(uint8_t file_number) override {
    load_threads.push_back(file_number);
    return load_thread_result;
  }
  void OpenFileOnFlushThread(HeldLockTable* owner, StorageFileEntry* entry) override {
    ++opened;
    inline_seams.OpenFileOnFlushThread(owner, entry);
  }
  void OnFileSpaceChange(formats::DataFileType, int64_t free_megabytes) override { last_free = free_megabytes; }

  InlineCacheThreadSeams inline_seams;
  std::vector<uint8_t> load_threads;
  int32_t load_thread_result = 0;
  int opened = 0;
  int64_t last_free = -1;
};

class CacheFixture : public ::testing::Test {
 protected:
  CacheStorageSettings Settings(int32_t megabytes = 32, bool file_cache = true) {
    CacheStorageSettings settings;
    settings.cache_megabytes = megabytes;
    settings.lru_percent = 80;
    settings.file_cache = file_cache;
    settings.server_attached = [this] { return server_attached; };
    settings.instance_folder = instance.home();
    settings.system_file_header = system_header.data();
    settings.seams = &seams;
    return settings;
  }
  std::string PathOf(const std::string& name) const { return instance.home() + "/" + name; }

  // An entry of a cached file whose storage object is made with the cache.
  std::unique_ptr<StorageFileEntry> MakeEntry(uint8_t number, formats::DataFileType type, int64_t size,
                                              int32_t max_objects, const std::string& name) {
    auto entry = std::make_unique<StorageFileEntry>();
    entry->file_number = number;
    entry->file_type = type;
    entry->file_size = size;
    entry->max_object_count = max_objects;
    entry->path = PathOf(name);
    entry->loaded_size = &loaded_size;
    entry->storage = std::make_unique<CTrelunFileStorage>(&cache);
    return entry;
  }
  static CTrelunFileStorage& StorageOf(StorageFileEntry& entry) {
    return static_cast<CTrelunFileStorage&>(*entry.storage);
  }
  // The server's side of a new file: its header, n extension headers and
  // one Map block chained in the cache.
  void AllocateServerChain(uint8_t number, int32_t extension_count) {
    HeldLockTable owner;
    for (int32_t i = 0; i < extension_count + 2; ++i) {
      int64_t offset = 0;
      ASSERT_EQ(cache.AllocFileHeaderBlock(&owner, number, &offset), 0);
    }
  }
  // Creates a new file through NewFile, the server chain allocated first.
  int32_t CreateFile(StorageFileEntry& entry) {
    const formats::CachedFileKind* kind = formats::KindOfCachedFile(entry.file_type);
    AllocateServerChain(entry.file_number, formats::ExtensionHeaderCount(*kind, entry.max_object_count));
    HeldLockTable owner;
    std::span<std::byte> work(work_buffer);
    return entry.storage->NewFile(&owner, &entry, &work, 7, nullptr, {});
  }

  CacheTestInstance instance;
  bool server_attached = false;
  std::vector<std::byte> system_header = std::vector<std::byte>(static_cast<size_t>(kSystemHeaderSize));
  std::vector<std::byte> work_buffer = std::vector<std::byte>(4194304);
  RecordingSeams seams;
  int64_t loaded_size = 0;
  CTrelunCacheStorage cache;
};

}  // namespace trelun::storage_service::testing
