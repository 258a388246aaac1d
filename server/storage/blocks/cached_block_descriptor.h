#pragma once
// The five operations through which the buffer cache binds a cached file's
// block descriptor (a table block or an index block) to the cache copy it
// uses. The holder is read by every session that pins the block and
// changed by the one that rebinds it, so implementations keep it in
// atomics; the numbers and the size never change.
#include <cstdint>

namespace trelun {

class CachedBlockDescriptor {
 public:
  virtual ~CachedBlockDescriptor() = default;
  // The copy the descriptor is bound to: the cache's entry (null when
  // none) and its hold kind (0 none, 1 an LRU slot, 2 a FIFO piece).
  virtual void GetHolder(void** entry, uint8_t* hold_kind) const = 0;
  // Binds the descriptor (all null/0 unbinds it).
  virtual void SetHolder(void* entry, uint8_t hold_kind, uint8_t* data) = 0;
  // The copy's image, null when not bound.
  virtual uint8_t* DataAddress() const = 0;
  virtual uint32_t GetBlockNumber() const = 0;
  virtual uint8_t GetFileNumber() const = 0;
  virtual int32_t GetBlockSize() const = 0;
  // Runs each time a pin hands out a loaded, checked copy, before the
  // caller reads it: a descriptor may make an image the disk held for
  // something else its own (a table block does, see CTableBlock).
  virtual void AdoptLoadedCopy() {}
};

}  // namespace trelun
