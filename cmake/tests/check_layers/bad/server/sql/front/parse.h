#pragma once
#include "server/sql/records/statement.h"
#include "server/sql/exec/run.h"
