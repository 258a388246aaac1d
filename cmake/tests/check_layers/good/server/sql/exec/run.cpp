#include "server/sql/front/parse.h"
#include "server/sql/records/statement.h"
#include "server/sql/exec/run.h"
