#include "base/ClosedBeforeDestruction.h"

namespace RPC {

void CClosedBeforeDestruction::operator delete(CClosedBeforeDestruction* self, std::destroying_delete_t) {
    self->closeBeforeDestruction();
    // The whole object, which need not begin where this base does.
    void* const whole = dynamic_cast<void*>(self);
    self->~CClosedBeforeDestruction();
    ::operator delete(whole);
}

}  // namespace RPC
