#pragma once
// Fakes of what the attach starts in later layers: each records its calls
// in one shared journal, and can be told to fail.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/system/system_seams.h"

namespace trelun::testing {

struct SeamJournal {
  std::vector<std::string> calls;
  std::string fail;  // the call that answers 77
  int32_t Answer(const std::string& call) {
    calls.push_back(call);
    return call == fail ? 77 : 0;
  }
};

class FakeKeywords : public KeywordTableSeam {
 public:
  explicit FakeKeywords(SeamJournal* journal) : journal_(journal) {}
  int32_t Build() override { return journal_->Answer("keywords.build"); }
  void Free() override { journal_->Answer("keywords.free"); }

 private:
  SeamJournal* journal_;
};

class FakeCache : public BufferCacheManager {
 public:
  explicit FakeCache(SeamJournal* journal) : journal_(journal) {}
  int32_t Initialize(const SystemFileImage&) override { return journal_->Answer("cache.init"); }
  int32_t AttachCachedBlocks() override { return journal_->Answer("cache.attach"); }
  void Close() override { journal_->Answer("cache.close"); }

 private:
  SeamJournal* journal_;
};

class FakeCacheFactory : public BufferCacheFactory {
 public:
  explicit FakeCacheFactory(SeamJournal* journal) : journal_(journal) {}
  std::unique_ptr<BufferCacheManager> Create(int32_t size) override {
    journal_->Answer("cache.create " + std::to_string(size));
    return std::make_unique<FakeCache>(journal_);
  }

 private:
  SeamJournal* journal_;
};

class FakeRollback : public RollbackZoneManager {
 public:
  explicit FakeRollback(SeamJournal* journal) : journal_(journal) {}
  int32_t Open() override { return journal_->Answer("rollback.open"); }
  void Close() override { journal_->Answer("rollback.close"); }

 private:
  SeamJournal* journal_;
};

class FakeRollbackFactory : public RollbackZoneFactory {
 public:
  explicit FakeRollbackFactory(SeamJournal* journal) : journal_(journal) {}
  std::unique_ptr<RollbackZoneManager> Create() override { return std::make_unique<FakeRollback>(journal_); }

 private:
  SeamJournal* journal_;
};

class FakeSystemData : public SystemDataSeam {
 public:
  explicit FakeSystemData(SeamJournal* journal) : journal_(journal) {}
  int32_t LoadSystemData(CSystemManage&) override { return journal_->Answer("data.load"); }
  void ReleaseSystemData(CSystemManage&) override { journal_->Answer("data.release"); }
  DatabaseInfo* FindDatabase(const char* name, uint8_t* number) override {
    auto found = databases.find(name);
    *number = found == databases.end() ? 0 : found->second.number;
    return found == databases.end() ? nullptr : found->second.database;
  }

  // What FindDatabase answers, by exact name.
  struct Database {
    DatabaseInfo* database;
    uint8_t number;
  };
  std::map<std::string, Database> databases;

 private:
  SeamJournal* journal_;
};

class FakeSystemThread : public SystemThreadSeam {
 public:
  explicit FakeSystemThread(SeamJournal* journal) : journal_(journal) {}
  int32_t Start(CSystemManage&) override { return journal_->Answer("thread.start"); }
  void Stop(uint32_t) override { journal_->Answer("thread.stop"); }

 private:
  SeamJournal* journal_;
};

// All five, wired to one journal.
struct FakeSeams {
  SeamJournal journal;
  FakeKeywords keywords{&journal};
  FakeCacheFactory cache{&journal};
  FakeRollbackFactory rollback{&journal};
  FakeSystemData data{&journal};
  FakeSystemThread thread{&journal};
  SystemSeams seams() { return {&keywords, &cache, &rollback, &data, &thread}; }
};

}  // namespace trelun::testing
