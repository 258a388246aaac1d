#include "formats/row.h"
