// Function objects that carry callbacks across the boundary between the host and the library: a plain
// function, or a member function bound to its object. Two of them compare equal when they would call the same
// function on the same object, which is what signals attach and detach by.
#pragma once

#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

namespace Detail {
// Told the reuse tag of a tagged member function just before it is called.
XL_PLATFORM_API void setCurrentFunctionReuse(unsigned kind);
XL_PLATFORM_API unsigned currentFunctionReuse();
}  // namespace Detail

// The kind of a function object. 3 to 15 are invalid; 16 and above carry a reuse tag, and kAnyReuse is a
// pattern that matches a member function under every tag.
enum FunctionKind : unsigned {
    kFunctionEmpty = 0,
    kFunctionMember = 1,
    kFunctionPlain = 2,
    kFunctionReuseFirst = 16,
    kFunctionAnyReuse = 0xFFFFFFFFu,
};

// True for the kinds that call something: a member function, a plain function or a tagged member function.
constexpr bool isCallableKind(unsigned kind) {
    return kind == kFunctionMember || kind == kFunctionPlain ||
           (kind >= kFunctionReuseFirst && kind != kFunctionAnyReuse);
}

namespace Detail {

// What every function object stores, whatever its arity: the bound object, the function's bytes (a member
// function pointer is at most two words), the kind and the bound class's name.
struct FunctionCore {
    using Bytes = std::array<unsigned char, 2 * sizeof(void*)>;
    Bytes function{};
    void* object = nullptr;
    unsigned kind = kFunctionEmpty;
    const char* typeName = nullptr;

    static bool isTagged(unsigned k) { return k >= kFunctionReuseFirst; }

    bool operator==(const FunctionCore& other) const {
        if (isTagged(kind) && isTagged(other.kind)) {
            if (kind != kFunctionAnyReuse && other.kind != kFunctionAnyReuse && kind != other.kind)
                return false;
            return function == other.function && object == other.object;
        }
        if (kind != other.kind)
            return false;
        if (kind == kFunctionMember)
            return function == other.function && object == other.object;
        if (kind == kFunctionPlain)
            return function == other.function;
        return true;
    }

    template <class F>
    void store(F f) {
        static_assert(sizeof(F) <= sizeof(Bytes), "function pointer does not fit");
        std::memcpy(function.data(), &f, sizeof(F));
    }
    template <class F>
    F load() const {
        F f;
        std::memcpy(&f, function.data(), sizeof(F));
        return f;
    }
};

template <class R, class... Args>
class TFunction {
public:
    TFunction() = default;

    // A plain function; a null one gives an empty function object.
    TFunction(R (*f)(Args...)) {  // NOLINT(google-explicit-constructor): callbacks are passed as plain functions
        if (f != nullptr) {
            m_core.kind = kFunctionPlain;
            m_core.store(f);
            m_invoke = &invokePlain;
        }
    }

    // A member function of an object; a reuse tag of 16 or more marks the host's reused function objects.
    template <class C>
    TFunction(R (C::*f)(Args...), C* object, unsigned kind = kFunctionMember) {
        bindMember(f, object, kind);
    }
    template <class C>
    TFunction(R (C::*f)(Args...) const, const C* object, unsigned kind = kFunctionMember) {
        bindMember(f, const_cast<C*>(object), kind);
    }

    bool empty() const { return m_core.kind == kFunctionEmpty; }
    unsigned kind() const { return m_core.kind; }
    const char* typeName() const { return m_core.typeName; }
    bool operator==(const TFunction& other) const { return m_core == other.m_core; }

    R operator()(Args... args) const {
        const unsigned k = m_core.kind;
        if (isCallableKind(k)) {
            if (k >= kFunctionReuseFirst)
                setCurrentFunctionReuse(k);
            return m_invoke(m_core, std::forward<Args>(args)...);
        }
        std::printf("FUNCTION_FUNCTION::operator() invalid function type : %u, typeid : %s\n", k,
                    m_core.typeName != nullptr ? m_core.typeName : "(null)");
        if constexpr (!std::is_void_v<R>)
            return R{};
    }

private:
    using Invoke = R (*)(const FunctionCore&, Args...);

    template <class F, class C>
    void bindMember(F f, C* object, unsigned kind) {
        if (f == nullptr)
            return;
        m_core.kind = kind;
        m_core.object = object;
        m_core.typeName = typeid(C).name();
        m_core.store(f);
        m_invoke = [](const FunctionCore& core, Args... args) -> R {
            return (static_cast<C*>(core.object)->*core.load<F>())(std::forward<Args>(args)...);
        };
    }

    static R invokePlain(const FunctionCore& core, Args... args) {
        return core.load<R (*)(Args...)>()(std::forward<Args>(args)...);
    }

    FunctionCore m_core;
    Invoke m_invoke = nullptr;
};

}  // namespace Detail

template <class R, class A1>
using TFunction1 = Detail::TFunction<R, A1>;
template <class R, class A1, class A2>
using TFunction2 = Detail::TFunction<R, A1, A2>;
template <class R, class A1, class A2, class A3>
using TFunction3 = Detail::TFunction<R, A1, A2, A3>;
template <class R, class A1, class A2, class A3, class A4>
using TFunction4 = Detail::TFunction<R, A1, A2, A3, A4>;
template <class R, class A1, class A2, class A3, class A4, class A5>
using TFunction5 = Detail::TFunction<R, A1, A2, A3, A4, A5>;

}  // namespace Quelto::Bascor
