#pragma once
// The storage object of a file held whole in a shared region:
// storage_service/memory/memory_storage.h.
#include "storage_service/memory/memory_storage.h"
