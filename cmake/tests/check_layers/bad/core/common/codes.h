#pragma once
#include "server/sql/plan.h"
