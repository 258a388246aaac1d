#include "formats/row.h"
#include <core/common/codes.h>
