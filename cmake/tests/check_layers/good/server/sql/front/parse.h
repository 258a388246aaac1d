#pragma once
#include "server/sql/records/statement.h"
