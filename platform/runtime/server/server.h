// The server class library in one include: the command-target base with its
// generic IDispatch, dispatch maps, module state and class objects.
//
// A server library is built from a member description (see
// tools/typelib_gen.py and the README section "Automation runtime and Python
// client") with vx_add_server_module, which generates the dispatch maps and
// the type library from it and exports the four entry points only.
#pragma once

#include "platform/runtime/activation.h"
#include "platform/runtime/interfaces.h"
#include "platform/runtime/server/command_target.h"
#include "platform/runtime/server/dispatch_map.h"
#include "platform/runtime/server/module.h"
#include "platform/runtime/typelib.h"
