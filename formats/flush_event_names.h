#pragma once
// The names of the four events of the block cache's flush rings: the
// server sets a cache event after posting entries into a ring, the
// persistence service sets the storage event of that ring after each
// entry it completes.
namespace trelun::formats {

inline constexpr const char* kCacheFlushEventName = "Global\\CacheFlushEvent";
inline constexpr const char* kCacheIndexFlushEventName = "Global\\CacheIndexFlushEvent";
inline constexpr const char* kStorageFlushEventName = "Global\\StorageFlushEvent";
inline constexpr const char* kStorageIndexFlushEventName = "Global\\StorageIndexFlushEvent";

}  // namespace trelun::formats
