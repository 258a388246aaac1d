/*
 * Keeps registered names in a hash table whose buckets start in array slots and continue in
 * heap-allocated chains, with a second map from id to entry. Adding searches by name and drops the
 * expired entries it passes in that bucket; removing starts from the id and hashes the stored name
 * to get back to the bucket. Both run under one lock, and every drop takes the entry out of the id
 * map too.
 */
#include "server/system/sessions/transaction_logic.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/locks/session_lock_guard.h"
#include "core/text/text_hash.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

CoreSessionContext* CoreOf(SessionInfo* session) { return session == nullptr ? nullptr : &session->core; }

}  // namespace

CTransactionLogicTable::CTransactionLogicTable(int32_t slot_count, int64_t expiry, TransactionClock* clock)
    : slot_count_(slot_count), expiry_(expiry), clock_(clock != nullptr ? clock : &SystemTransactionClock()) {
  // If either the slots or the id map cannot be set up, slots_ stays null, and adding and removing
  // then return kNullArgument.
  if (slot_count_ > 0) slots_.reset(new (std::nothrow) Entry[slot_count_]);
  if (slots_ != nullptr && ids_.Init(static_cast<uint32_t>(slot_count_)) != kOk) slots_.reset();
}

CTransactionLogicTable::~CTransactionLogicTable() {
  if (slots_ == nullptr) return;
  // Only chained entries are deleted here; the array slots belong to slots_.
  for (int32_t i = 0; i < slot_count_; ++i) {
    Entry* chained = slots_[i].next;
    while (chained != nullptr) {
      Entry* next = chained->next;
      delete chained;
      chained = next;
    }
  }
}

bool CTransactionLogicTable::Expired(const Entry& entry, uint64_t now) const {
  // The first test keeps the unsigned subtraction from wrapping. `now` is read before the lock is
  // taken, so another caller may have registered the entry later than that. An age equal to the
  // expiry still counts as live.
  return now > entry.registered && now - entry.registered > static_cast<uint64_t>(expiry_);
}

// An array slot is cleared but keeps its link to the rest of the chain.
void CTransactionLogicTable::DropLocked(Entry* entry, Entry** link) {
  (void)ids_.Remove(static_cast<uint32_t>(entry->id));  // the value (the entry, or null) is not needed
  // A null link marks an array slot; otherwise link is the pointer that leads to the entry.
  if (link == nullptr) {
    entry->id = 0;
    entry->name[0] = '\0';
    return;
  }
  *link = entry->next;
  delete entry;
}

int32_t CTransactionLogicTable::NextIdLocked(int32_t wanted) {
  // With the counter at 5, a wanted 9 returns 9 and moves it to 10; a wanted 3 returns 3 and
  // leaves it at 5.
  if (wanted > 0) {
    // The counter moves past a given id, so that the next one handed out
    // is not the same.
    if (wanted >= next_id_) next_id_ = wanted == INT32_MAX ? 1 : wanted + 1;
    return wanted;
  }
  int32_t id = next_id_;
  next_id_ = next_id_ == INT32_MAX ? 1 : next_id_ + 1;
  return id;
}

int32_t CTransactionLogicTable::AddTransactionLogic(SessionInfo* session, const char* name, int32_t* id) {
  if (name == nullptr || id == nullptr) return kNullArgument;
  size_t length = strnlen(name, kTransactionLogicNameBytes);
  if (length >= kTransactionLogicNameBytes) return kBadArgument;
  if (slots_ == nullptr) return kNullArgument;
  uint64_t now = clock_->FileTime();
  CSessionCriticalPtr guard(lock_, CoreOf(session));
  Entry* head = &slots_[HashStringToBucket(name, static_cast<uint32_t>(slot_count_))];
  if (head->id != 0) {
    if (Expired(*head, now)) {
      DropLocked(head, nullptr);
    } else if (std::strcmp(head->name, name) == 0) {
      return kTransactionNameExists;
    }
  }
  // The chain is searched even when the slot is free, since the name may live further down. After
  // a drop *link already holds the successor, so link must not advance; at the end it is the tail
  // where a new entry is attached.
  Entry** link = &head->next;
  while (*link != nullptr) {
    Entry* entry = *link;
    if (Expired(*entry, now)) {
      DropLocked(entry, link);
      continue;
    }
    if (std::strcmp(entry->name, name) == 0) return kTransactionNameExists;
    link = &entry->next;
  }
  Entry* target = head;
  if (head->id != 0) {
    target = new (std::nothrow) Entry;
    if (target == nullptr) return kOutOfMemory;
    *link = target;
  }
  target->id = NextIdLocked(*id);
  target->registered = now;
  std::memcpy(target->name, name, length + 1);
  // On failure the entry is taken out again and *id keeps the caller's value.
  if (ids_.Insert(static_cast<uint32_t>(target->id), target) != kOk) {
    DropLocked(target, target == head ? nullptr : link);
    return kOutOfMemory;
  }
  *id = target->id;
  return kOk;
}

int32_t CTransactionLogicTable::RemoveTransactionLogic(SessionInfo* session, int32_t id) {
  if (slots_ == nullptr) return kNullArgument;
  if (id <= 0) return kOk;
  CSessionCriticalPtr guard(lock_, CoreOf(session));
  auto* entry = static_cast<Entry*>(ids_.Find(static_cast<uint32_t>(id)));
  if (entry == nullptr) return kOk;
  // The bucket must be found before the drop, which clears or frees the name.
  Entry* head = &slots_[HashStringToBucket(entry->name, static_cast<uint32_t>(slot_count_))];
  if (head == entry) {
    DropLocked(head, nullptr);
    return kOk;
  }
  for (Entry** link = &head->next; *link != nullptr; link = &(*link)->next) {
    if (*link == entry) {
      DropLocked(entry, link);
      break;
    }
  }
  return kOk;
}

}  // namespace trelun
