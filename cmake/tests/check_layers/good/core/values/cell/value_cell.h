#pragma once
#include "core/common/codes.h"
#include "core/values/cell/cell_views.h"
