// The library's log lines go to standard output (which the runs close with -close_fd_mask=1) and to files beside
// the executable; at thousands of inputs a second the files would fill the disk, so a fuzzer writes none.
#include "base/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder that cannot be made: each line is lost for the file only.
    RPC::Testing::setLogBaseFolder("/dev/null");
    return 0;
}
