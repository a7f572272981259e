/*
 * Keeps one int per thread, zero until that thread sets it.
 */
#include "xenolink/LastError.h"

namespace Quelto::Bascor {

namespace {
thread_local int t_lastError = 0;
}

void setLastError(int code) { t_lastError = code; }
int getLastError() { return t_lastError; }

}  // namespace Quelto::Bascor
