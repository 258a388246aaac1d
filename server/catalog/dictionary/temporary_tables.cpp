#include "server/catalog/dictionary/temporary_tables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/common/result_codes.h"
#include "core/text/text_compare.h"

namespace trelun {
namespace {

constexpr size_t kPrefixLength = sizeof kTemporaryTablePrefix - 1;

// The owning session's id in a hidden name, 0 when it has none.
uint32_t OwnerOf(const char* name) {
  char* end = nullptr;
  const unsigned long owner = std::strtoul(name + kPrefixLength, &end, 10);
  return end != nullptr && *end == '-' ? static_cast<uint32_t>(owner) : 0;
}

void CopyHidden(const std::string& from, char* to) {
  const size_t length = from.size() < kObjectNameSize ? from.size() : kObjectNameSize;
  std::memcpy(to, from.data(), length);
  to[length] = '\0';
}

}  // namespace

bool IsTemporaryTableName(const char* name) { return std::strncmp(name, kTemporaryTablePrefix, kPrefixLength) == 0; }

void CTemporaryTables::SetSessionSource(SessionOfThread source) { session_of_thread_ = std::move(source); }

const CTemporaryTables::Entry* CTemporaryTables::FindEntry(uint32_t session, uint8_t database_no,
                                                          const char* name) const {
  for (const Entry& entry : entries_) {
    if (entry.session == session && entry.database_no == database_no &&
        StrCompareNoCase(entry.name.c_str(), name) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

CTemporaryTables::Entry* CTemporaryTables::FindEntry(uint32_t session, uint8_t database_no, const char* name) {
  return const_cast<Entry*>(std::as_const(*this).FindEntry(session, database_no, name));
}

uint32_t CTemporaryTables::CurrentSession() const { return session_of_thread_ ? session_of_thread_() : 0; }

TemporaryLookup CTemporaryTables::Resolve(uint8_t database_no, const char* name, char* hidden) const {
  const bool hidden_name = IsTemporaryTableName(name);
  // The common case costs one load: no session holds a temporary table.
  if (held_.load(std::memory_order_acquire) == 0 && !hidden_name) return TemporaryLookup::kAsWritten;
  const uint32_t session = CurrentSession();
  // Threads of no session (the start, the system thread) see every table.
  if (session == 0) return TemporaryLookup::kAsWritten;
  if (hidden_name) return OwnerOf(name) == session ? TemporaryLookup::kAsWritten : TemporaryLookup::kHidden;
  const std::lock_guard<std::mutex> hold(lock_);
  const Entry* entry = FindEntry(session, database_no, name);
  if (entry == nullptr) return TemporaryLookup::kAsWritten;
  CopyHidden(entry->hidden, hidden);
  return TemporaryLookup::kTemporary;
}

int32_t CTemporaryTables::Claim(uint8_t database_no, const char* name, char* hidden) {
  const uint32_t session = CurrentSession();
  if (session == 0) return kNullArgument;
  const std::lock_guard<std::mutex> hold(lock_);
  if (const Entry* held = FindEntry(session, database_no, name)) {
    CopyHidden(held->hidden, hidden);
    return kOk;
  }
  Entry entry;
  entry.session = session;
  entry.database_no = database_no;
  entry.name = name;
  entry.hidden = kTemporaryTablePrefix + std::to_string(session) + "-" + std::to_string(next_number_++);
  CopyHidden(entry.hidden, hidden);
  entries_.push_back(std::move(entry));
  held_.fetch_add(1, std::memory_order_acq_rel);
  return kOk;
}

void CTemporaryTables::Rename(uint8_t database_no, const char* name, uint8_t new_database_no, const char* new_name) {
  const uint32_t session = CurrentSession();
  if (session == 0) return;
  const std::lock_guard<std::mutex> hold(lock_);
  Entry* entry = FindEntry(session, database_no, name);
  if (entry == nullptr) return;
  entry->database_no = new_database_no;
  entry->name = new_name;
  // An entry the new name had is of a table dropped since (a table of that
  // name would have refused the rename): it must not stand before this one.
  const auto stale = [&](const Entry& other) {
    return &other != entry && other.session == session && other.database_no == new_database_no &&
           StrCompareNoCase(other.name.c_str(), new_name) == 0;
  };
  const auto end = std::remove_if(entries_.begin(), entries_.end(), stale);
  held_.fetch_sub(static_cast<int32_t>(entries_.end() - end), std::memory_order_acq_rel);
  entries_.erase(end, entries_.end());
}

std::vector<CTemporaryTables::Entry> CTemporaryTables::TakeSession(uint32_t session) {
  const std::lock_guard<std::mutex> hold(lock_);
  std::vector<Entry> taken;
  std::vector<Entry> kept;
  for (Entry& entry : entries_) (entry.session == session ? taken : kept).push_back(std::move(entry));
  entries_ = std::move(kept);
  held_.fetch_sub(static_cast<int32_t>(taken.size()), std::memory_order_acq_rel);
  return taken;
}

}  // namespace trelun
