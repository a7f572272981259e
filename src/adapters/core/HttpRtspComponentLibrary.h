// The entry of the HTTP/RTSP adapters: registers, once, the factories of every brand of the brand table.
#pragma once

namespace RPC::HttpRtsp {

void initComponentLibrary();

}  // namespace RPC::HttpRtsp
