// The start of a recorder: simulated ONVIF cameras from nothing to their first frames, alone and beside dead ones.
#pragma once

namespace bench {

// `argv` holds the arguments after "start".
int recorderStart(int argc, char** argv);

}  // namespace bench
