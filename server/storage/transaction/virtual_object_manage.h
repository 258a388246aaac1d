#pragma once
// The object manager's interface is declared in server/system/, where the
// system manager's lock waits call it; storage code keeps this path.
#include "server/system/virtual_object_manage.h"
