// The ingest benchmark: many live RTSP streams through the library, against a bare loop that only reads them.
#pragma once

#include <filesystem>

namespace bench {

// `argv` holds the arguments after "ingest"; the simulated camera is looked for in `programFolder`.
int ingest(int argc, char** argv, const std::filesystem::path& programFolder);

}  // namespace bench
