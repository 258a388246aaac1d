#pragma once
#include "server/sql/front/parse.h"
