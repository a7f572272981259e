// The shared library's own translation unit: the modules it is made of bring their entry points with them.
#include "xenolink/Export.h"
