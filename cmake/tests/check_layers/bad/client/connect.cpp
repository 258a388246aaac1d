#include "formats/row.h"
#include "storage_service/store.h"
