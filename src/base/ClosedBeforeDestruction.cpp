#include "base/ClosedBeforeDestruction.h"

namespace RPC {

void* CClosedBeforeDestruction::operator new(std::size_t size) { return ::operator new(size); }

void CClosedBeforeDestruction::operator delete(void* memory) { ::operator delete(memory); }

void CClosedBeforeDestruction::operator delete(CClosedBeforeDestruction* self, std::destroying_delete_t) {
    self->closeBeforeDestruction();
    // The whole object, which need not begin where this base does.
    void* const whole = dynamic_cast<void*>(self);
    self->~CClosedBeforeDestruction();
    ::operator delete(whole);
}

}  // namespace RPC
