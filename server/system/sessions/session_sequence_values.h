#pragma once
// The values of sequences one session took with NEXTVAL, which its CURRVAL
// gives back: each session sees its own last value, whatever other sessions
// took since. A few sequences are kept, the one used longest ago making
// room for a new one; nothing is allocated.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/text/text_compare.h"

namespace trelun {

class SessionSequenceValues {
 public:
  static constexpr int kKept = 16;
  static constexpr size_t kNameBytes = 32;

  // The value this session last took of the sequence, or false.
  bool Find(uint8_t database, std::string_view name, int64_t& value) const {
    const int k = IndexOf(database, name);
    if (k < 0) return false;
    value = entries_[k].value;
    return true;
  }

  void Remember(uint8_t database, std::string_view name, int64_t value) {
    if (name.size() >= kNameBytes) return;
    int k = IndexOf(database, name);
    if (k < 0) k = Oldest();
    Entry& entry = entries_[k];
    entry.used = true;
    entry.database = database;
    std::memset(entry.name, 0, sizeof entry.name);
    std::memcpy(entry.name, name.data(), name.size());
    entry.value = value;
    entry.touched = ++clock_;
  }

 private:
  struct Entry {
    bool used = false;
    uint8_t database = 0;
    char name[kNameBytes] = {};
    int64_t value = 0;
    uint64_t touched = 0;
  };

  int IndexOf(uint8_t database, std::string_view name) const {
    if (name.size() >= kNameBytes) return -1;
    for (int k = 0; k < kKept; ++k) {
      const Entry& e = entries_[k];
      if (e.used && e.database == database && std::strlen(e.name) == name.size() &&
          EqualsNoCase(std::string_view(e.name, name.size()), name)) {
        return k;
      }
    }
    return -1;
  }

  int Oldest() const {
    int oldest = 0;
    for (int k = 0; k < kKept; ++k) {
      if (!entries_[k].used) return k;
      if (entries_[k].touched < entries_[oldest].touched) oldest = k;
    }
    return oldest;
  }

  Entry entries_[kKept];
  uint64_t clock_ = 0;
};

}  // namespace trelun
