/*
 * Keeps one unsigned value per thread, zero until that thread sets its own.
 */
#include "xenolink/Function.h"

namespace Quelto::Bascor::Detail {

namespace {
thread_local unsigned t_functionReuse = 0;
}

void setCurrentFunctionReuse(unsigned kind) { t_functionReuse = kind; }
unsigned currentFunctionReuse() { return t_functionReuse; }

}  // namespace Quelto::Bascor::Detail
