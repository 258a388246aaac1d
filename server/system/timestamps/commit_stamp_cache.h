#pragma once
// The commit stamp of every transaction stamp the manager handed out, for
// the visibility test: two slots per hash line, and for lines whose slots
// are both busy a chain of entries in extension nodes. Entries are reused
// once the stamp and its commit stamp lie below the visibility horizon,
// where every snapshot sees the transaction as committed anyway. Readers
// look up without a lock (every field a reader touches is atomic); writers
// hold the owner's counter lock.
#include <atomic>
#include <cstdint>

namespace trelun {

struct CommitCacheGeometry {
  uint32_t line_bits = 16;          // 2^line_bits lines
  uint16_t node_capacity = 2730;    // entries per extension node
  uint16_t node_numbers = 254;      // node numbers 2 .. 2 + node_numbers - 1
};

enum class CachePut : uint8_t {
  kRecorded,
  kFull,      // every node number is taken by a node with live entries
  kNoMemory,  // no extension node could be allocated
};

class CommitStampCache {
 public:
  explicit CommitStampCache(CommitCacheGeometry geometry = {});
  ~CommitStampCache();
  CommitStampCache(const CommitStampCache&) = delete;
  CommitStampCache& operator=(const CommitStampCache&) = delete;

  // Under the counter lock. A stamp not recorded must not be handed out: it
  // would read as committed at its own stamp.
  [[nodiscard]] CachePut Put(int64_t stamp, int64_t horizon);
  // Under the counter lock: false when the cache does not hold the stamp.
  bool SetCommit(int64_t stamp, int64_t commit);
  // The commit stamp held for `stamp` (0: not committed yet); *known false
  // when the cache does not hold it. `locked` (the counter lock is held)
  // lets the walk cut a chain at a link that no longer leads anywhere.
  int64_t Find(int64_t stamp, bool* known, bool locked);

  int32_t NodeCount() const { return node_count_; }
  int64_t LastExtendedStamp() const { return last_extended_; }
  uint32_t LineOf(int64_t stamp) const;

 private:
  struct Entry {
    std::atomic<int64_t> stamp{0};
    std::atomic<int64_t> commit{0};
    std::atomic<uint32_t> next{0};
    std::atomic<uint16_t> generation{0};
  };
  struct Node {
    uint16_t used = 0;
    uint16_t number = 0;
    std::atomic<uint16_t> generation{0};
    Node* next = nullptr;
    Entry* entries = nullptr;
  };
  struct Line {
    std::atomic<int64_t> stamp{0};
    std::atomic<int64_t> commit{0};
  };
  struct LinkedLine {
    std::atomic<int64_t> stamp{0};
    std::atomic<int64_t> commit{0};
    std::atomic<uint32_t> link{0};
  };

  static constexpr uint16_t kFirstNodeNumber = 2;
  static constexpr uint32_t kMaxChainSteps = 16777215;

  CachePut PutExtended(uint32_t line, int64_t stamp, int64_t horizon);
  void FullReset(uint32_t line, int64_t stamp, int64_t horizon);
  void ReleaseOldNodes(int64_t horizon);
  Node* TakeNode();
  void StoreFirstEntry(Node* node, uint32_t line, int64_t stamp);
  void ClearEntries(Node* node);
  uint16_t AdvanceNumber(uint16_t number) const;
  // The valid entry a link names and its node, or null.
  Entry* Resolve(uint32_t link, Node** owner);
  template <class Slot>
  static bool ReadSlot(const Slot& slot, int64_t stamp, int64_t* commit);
  std::atomic<int64_t>* CommitFieldOf(int64_t stamp);

  CommitCacheGeometry geometry_;
  uint32_t line_mask_;
  Line* table_a_;
  LinkedLine* table_b_;
  std::atomic<Node*> nodes_[256] = {};
  Node* in_use_ = nullptr;
  Node* free_ = nullptr;
  int32_t node_count_ = 0;
  int64_t extended_reset_horizon_ = 0;
  int64_t last_extended_ = 0;
  uint16_t next_number_ = kFirstNodeNumber;
  uint16_t current_number_ = kFirstNodeNumber;
};

}  // namespace trelun
