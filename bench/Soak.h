// xenolink-bench soak: a recorder's day in one process. Every protocol's entry point is called, simulated
// devices of every protocol stream and raise alarms, host threads work on them at random while devices fail,
// and the run fails on any miss: a call that does not come back, memory, descriptors or threads that keep
// growing, a healthy device's lost frame or alarm, a lost stream that its host is not told of, and a process
// that does not leave cleanly.
#pragma once

namespace bench {

int soak(int argc, char** argv);

}  // namespace bench
