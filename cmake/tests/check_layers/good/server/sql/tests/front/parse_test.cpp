// tests see the whole sql layer
#include "server/sql/exec/run.h"
#include "server/sql/front/parse.h"
