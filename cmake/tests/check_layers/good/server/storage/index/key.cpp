#include "server/storage/blocks/block.h"
#include "server/storage/call_context.h"
