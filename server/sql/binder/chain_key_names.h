#pragma once
// The key names of a table as an ALTER TABLE's earlier clauses leave them,
// letter case aside: each key clause is checked against them, so a chain
// naming a wrong key is refused before its first clause runs.
#include <string>
#include <vector>

namespace trelun {

struct ObjectInfo;

class ChainKeyNames {
 public:
  // The table's own keys; only the first call counts.
  void Start(const ObjectInfo& table);
  bool Has(const char* name) const;
  bool HasPrimary() const;
  // A key the chain adds.
  void Add(const char* name);
  void AddPrimary();
  void Remove(const char* name);
  // The key now called `name` is called `new_name` from here on.
  void Rename(const char* name, const char* new_name);

 private:
  struct Key {
    std::string name;  // upper case
  };
  std::vector<Key>::const_iterator Find(const char* name) const;

  bool started_ = false;
  std::vector<Key> keys_;
};

// Tells the running statement's client that an IF NOT EXISTS key clause
// kept the key already called `name` (MariaDB's note 1061).
void NoteKeptKey(const char* name);

}  // namespace trelun
