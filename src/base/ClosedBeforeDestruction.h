// The base of an object whose feed calls back into the whole object, its most derived part included: deleting
// it closes the feed first, before any part of the object goes, so that no derived class has to remember to.
//
// Nothing but that delete may end such an object. Every class of them declares XL_CLOSED_BY_DELETE, which
// leaves its destructor to its unique_ptr alone: held on the stack, by value, in make_shared, in optional, in
// a container or behind another deleter, the object would be destroyed without its feed closed, and none of
// those compiles. They are made with makeClosed, which refuses a class that leaves its destructor open, and
// handed out as a unique_ptr or as a pointer to a host interface, whose delete is the closing one too. It is
// the first base, so that the object begins where it does.
//
//     class CEventHandle : public CClosedBeforeDestruction, public IEventManager {
//         void closeBeforeDestruction() override { m_signal.close(); }
//         XL_CLOSED_BY_DELETE(CEventHandle) = default;
//     };
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace RPC {

class CClosedBeforeDestruction {
public:
    CClosedBeforeDestruction() = default;
    CClosedBeforeDestruction(const CClosedBeforeDestruction&) = delete;
    CClosedBeforeDestruction& operator=(const CClosedBeforeDestruction&) = delete;

    // The allocation that the delete below gives back, so that the two are seen to pair.
    static void* operator new(std::size_t size);
    // Runs in place of the destructor for every delete, also through a pointer to another base.
    void operator delete(CClosedBeforeDestruction* self, std::destroying_delete_t);
    // Gives the memory back when a constructor throws; every delete of an object takes the one above.
    static void operator delete(void* memory);

protected:
    // Reached only from the delete above.
    virtual ~CClosedBeforeDestruction() = default;
    // Ends every callback into the object; once it returns none runs, unless it is called from inside one.
    virtual void closeBeforeDestruction() = 0;
};

// Declares the destructor of Class, last in the class or before an access specifier, as a destructor is
// declared: `XL_CLOSED_BY_DELETE(Class) = default;`. Only a delete of a unique_ptr<Class> reaches it, and the
// destroying delete above turns that into closing first.
#define XL_CLOSED_BY_DELETE(Class)     \
    friend std::default_delete<Class>; \
                                       \
protected:                             \
    ~Class() override

// Makes a T that is closed before it is destroyed. A class whose destructor others can reach fails here, at
// build time, since it could be held where no closing delete runs.
template <class T, class... Args>
std::unique_ptr<T> makeClosed(Args&&... args) {
    static_assert(std::is_base_of_v<CClosedBeforeDestruction, T>, "not closed before destruction");
    static_assert(!std::is_destructible_v<T>, "declare XL_CLOSED_BY_DELETE in this class");
    return std::unique_ptr<T>(new T(std::forward<Args>(args)...));
}

// make_unique for code that makes objects of many kinds, a factory or a table: one closed before destruction is
// made by makeClosed, and so checked.
template <class T, class... Args>
std::unique_ptr<T> makeOwned(Args&&... args) {
    if constexpr (std::is_base_of_v<CClosedBeforeDestruction, T>)
        return makeClosed<T>(std::forward<Args>(args)...);
    else
        return std::make_unique<T>(std::forward<Args>(args)...);
}

}  // namespace RPC
