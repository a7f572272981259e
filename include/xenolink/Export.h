// Symbol visibility of the two shared libraries: the platform runtime exports its whole public API, the
// protocol library only its entry points and the classes that a host is meant to use.
#pragma once

#define XL_PLATFORM_API __attribute__((visibility("default")))
#define XL_API __attribute__((visibility("default")))
