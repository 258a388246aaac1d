#pragma once
#include "server/storage/transaction/lock.h"
#include "server/storage/index/key.h"
