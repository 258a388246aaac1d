#pragma once
#include "core/values/cell/value_cell.h"
