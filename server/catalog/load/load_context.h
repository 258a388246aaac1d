#pragma once
// What the loaders of one start-up load share: the transaction that stamps
// an upgrade of stored expressions, the converted expressions waiting to be
// written back, and the settings the table loader takes from the header.
#include <cstdint>
#include <vector>

namespace trelun {

// The internal transaction of an upgrade; the timestamp manager provides
// it, tests a fake.
class UpgradeTransaction {
 public:
  virtual ~UpgradeTransaction() = default;
  // kOk with a non-zero stamp once the transaction runs; any other result
  // leaves the file as it is for this start.
  [[nodiscard]] virtual int32_t Start(int64_t* stamp) = 0;
  virtual void End(bool committed) = 0;
};

// Stored expressions of an older layout, converted on copies while the
// tables load. Only when every table block has loaded are the copies
// written over their stored bytes, so a failed load leaves the file as it
// found it and a later start converts from the same bytes again.
class ExpressionWriteBack {
 public:
  ExpressionWriteBack() = default;
  ~ExpressionWriteBack();
  ExpressionWriteBack(const ExpressionWriteBack&) = delete;
  ExpressionWriteBack& operator=(const ExpressionWriteBack&) = delete;

  // A copy of the `length` stored bytes at `stored`, to be converted and
  // later written back; null without memory.
  uint8_t* Add(uint8_t* stored, int32_t length);
  // Writes every copy over its stored bytes.
  void Apply() const;

 private:
  struct Item {
    uint8_t* stored;
    uint8_t* copy;
    int32_t length;
  };
  std::vector<Item> items_;
};

struct TableLoadContext {
  uint16_t default_max_trans = 0;  // system parameter 34
  // Non-zero: stored expressions are of the older layout and are converted
  // (into write_back, which must then be given).
  int64_t upgrade_stamp = 0;
  ExpressionWriteBack* write_back = nullptr;
};

}  // namespace trelun
