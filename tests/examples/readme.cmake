# The README shows the shortest host program as it is built: its code block is examples/minimal/main.cpp.
file(READ ${README} readme)
file(READ ${PROGRAM} program)
string(FIND "${readme}" "```cpp\n${program}```" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the README's code block differs from ${PROGRAM}")
endif()
