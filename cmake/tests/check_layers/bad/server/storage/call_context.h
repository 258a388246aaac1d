#pragma once
#include "server/storage/blocks/block.h"
