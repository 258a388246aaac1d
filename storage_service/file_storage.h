#pragma once
// The storage object of a cached block file (table data or index), whose
// blocks live in the block cache: storage_service/cache/file_storage.h.
#include "storage_service/cache/file_storage.h"
