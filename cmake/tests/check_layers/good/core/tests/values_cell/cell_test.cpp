// tests see the whole core library
#include "core/values/conversions/convert.h"
