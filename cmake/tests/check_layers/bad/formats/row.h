#pragma once
#include "client/connect.h"
