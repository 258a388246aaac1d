#pragma once
#include "core/common/codes.h"
