#include "client/connect.h"
#include "server/sql/plan.h"
#include "storage_service/store.h"
