#include "xenolink/Function.h"

namespace Quelto::Bascor::Detail {

namespace {
thread_local unsigned t_currentReuse = 0;
}

void setCurrentFunctionReuse(unsigned kind) { t_currentReuse = kind; }
unsigned currentFunctionReuse() { return t_currentReuse; }

}  // namespace Quelto::Bascor::Detail
