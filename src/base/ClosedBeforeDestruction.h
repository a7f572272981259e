// The base of an object whose feed calls back into the whole object, its most derived part included: deleting
// it closes the feed first, before any part of the object goes, so that no derived class has to remember to.
// Such objects are made with new and let go through delete, as the factories that hand them out do. It is
// the first base, so that the object begins where it does.
//
//     class CEventHandle : public CClosedBeforeDestruction, public IEventManager {
//         void closeBeforeDestruction() override { m_signal.close(); }
//     };
#pragma once

#include <cstddef>
#include <new>

namespace RPC {

class CClosedBeforeDestruction {
public:
    CClosedBeforeDestruction() = default;
    CClosedBeforeDestruction(const CClosedBeforeDestruction&) = delete;
    CClosedBeforeDestruction& operator=(const CClosedBeforeDestruction&) = delete;
    virtual ~CClosedBeforeDestruction() = default;

    // The allocation that the delete below gives back, so that the two are seen to pair.
    static void* operator new(std::size_t size);
    // Runs in place of the destructor for every delete, also through a pointer to another base.
    void operator delete(CClosedBeforeDestruction* self, std::destroying_delete_t);
    // Gives the memory back when a constructor throws; every delete of an object takes the one above.
    static void operator delete(void* memory);

protected:
    // Ends every callback into the object; once it returns none runs, unless it is called from inside one.
    virtual void closeBeforeDestruction() = 0;
};

}  // namespace RPC
