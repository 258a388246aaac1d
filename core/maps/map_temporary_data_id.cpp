/*
 * Owns only the array of heads: the destructor frees it, but nothing that the heads point to.
 */
#include "core/maps/map_temporary_data_id.h"

#include <cstdlib>

namespace trelun {

CMapTemporaryDataID::CMapTemporaryDataID()
    : buckets_(static_cast<void**>(std::calloc(kBuckets, sizeof(void*)))),
      bucket_count_(buckets_ == nullptr ? 0 : kBuckets) {}

CMapTemporaryDataID::~CMapTemporaryDataID() { std::free(buckets_); }

}  // namespace trelun
