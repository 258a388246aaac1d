#pragma once
#include "platform/utf.h"
