#pragma once
// a file of the layer's own folder sits below its sub-folders
#include "server/storage/call_context.h"
