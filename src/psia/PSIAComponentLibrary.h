// What the library's entry point for PSIA does: registers the client "PSIA" and its live-stream,
// configuration, PTZ, event-manager and device-control factories, once. Always 0.
#pragma once

namespace RPC::PSIA {

int initComponentLibrary();

}  // namespace RPC::PSIA
