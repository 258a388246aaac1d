#pragma once
#include "server/storage/transaction/lock.h"
