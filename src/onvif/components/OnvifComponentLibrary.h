// What the library's entry point for ONVIF does: registers the ONVIF client and its interface factories, once,
// and starts the listener for the notifications that cameras push. 0 when the listener started now, -1 when it
// was already running or port 8686 cannot be had.
#pragma once

namespace RPC::Onvif {

int initComponentLibrary();

}  // namespace RPC::Onvif
