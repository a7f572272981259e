// What the library's entry point for HIKVISION does: registers the client "HIKVISION" and its live-stream,
// playback, PTZ, file-search and device-control factories, once. Always 0.
#pragma once

namespace RPC::HIKVISION {

int initComponentLibrary();

}  // namespace RPC::HIKVISION
