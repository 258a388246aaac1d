#include "core/config/shared_config_area.h"

#include <cstring>

namespace trelun {
namespace {

template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

}  // namespace

std::atomic_ref<uint32_t> SharedConfigArea::CountRef() const {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base_ + offsetof(SharedConfigLayout, count)));
}

std::atomic_ref<uint8_t> SharedConfigArea::WriterRef() const {
  return std::atomic_ref<uint8_t>(base_[offsetof(SharedConfigLayout, writer)]);
}

uint8_t* SharedConfigArea::EntryBytes(uint32_t index) const {
  return base_ + offsetof(SharedConfigLayout, entries) + index * sizeof(SharedConfigChange);
}

uint32_t SharedConfigArea::Count() const {
  uint32_t count = CountRef().load(std::memory_order_acquire);
  return count > kSharedConfigMaxEntries ? kSharedConfigMaxEntries : count;
}

uint8_t SharedConfigArea::Writer() const { return WriterRef().load(std::memory_order_acquire); }

void SharedConfigArea::Reset(uint8_t writer) {
  CountRef().store(0, std::memory_order_release);
  WriterRef().store(writer, std::memory_order_release);
}

bool SharedConfigArea::Fits(std::string_view section, std::string_view key, std::string_view value) {
  return section.size() < sizeof(SharedConfigChange::section) && key.size() < sizeof(SharedConfigChange::key) &&
         value.size() < sizeof(SharedConfigChange::value);
}

bool SharedConfigArea::Append(std::string_view section, std::string_view key, std::string_view value) {
  uint32_t count = Count();
  if (count >= kSharedConfigMaxEntries || !Fits(section, key, value)) return false;
  SharedConfigChange change;
  CopyField(change.section, section);
  CopyField(change.key, key);
  CopyField(change.value, value);
  std::memcpy(EntryBytes(count), &change, sizeof change);
  CountRef().store(count + 1, std::memory_order_release);
  return true;
}

SharedConfigChange SharedConfigArea::Entry(uint32_t index) const {
  SharedConfigChange change;
  std::memcpy(&change, EntryBytes(index), sizeof change);
  // Another process wrote these bytes: never trust a terminator to be there.
  change.section[sizeof change.section - 1] = '\0';
  change.key[sizeof change.key - 1] = '\0';
  change.value[sizeof change.value - 1] = '\0';
  return change;
}

void SharedConfigArea::DropFront(uint32_t from) {
  uint32_t count = Count();
  if (from >= count) {
    CountRef().store(0, std::memory_order_release);
    return;
  }
  std::memmove(EntryBytes(0), EntryBytes(from), (count - from) * sizeof(SharedConfigChange));
  CountRef().store(count - from, std::memory_order_release);
}

}  // namespace trelun
