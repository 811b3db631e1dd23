// The common body of the session-bus stand-ins used by the desktop end-to-end tests: own one
// well-known name, serve one object, print "ready" once the name is ours, run until SIGTERM or
// SIGINT.
#pragma once

#include <gio/gio.h>

struct BusStandIn {
    const char* bus_name;
    const char* object_path;
    const char* interface_xml;
    GDBusInterfaceMethodCallFunc on_call;
};

int run_bus_stand_in(const BusStandIn& stand_in);
