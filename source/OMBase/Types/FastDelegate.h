#pragma once

// A small copyable delegate: an object bound to one of its member functions (or a plain
// function), which can be empty, compared and called. It never allocates.

#include <cstring>
#include <type_traits>

namespace fastdelegate
{
template <typename Signature>
class FastDelegate;

template <typename R, typename... Args>
class FastDelegate<R(Args...)>
{
public:
    // The empty delegate.
    FastDelegate() = default;

    // A delegate calling `method` on `object` (empty when either is null).
    template <typename Object, typename Class>
    FastDelegate(Object* object, R (Class::*method)(Args...))
    {
        Bind(object, method);
    }
    // A delegate calling the const `method` on `object` (empty when either is null).
    template <typename Object, typename Class>
    FastDelegate(const Object* object, R (Class::*method)(Args...) const)
    {
        Bind(object, method);
    }
    // A delegate calling the plain `function` (empty when it is null).
    explicit FastDelegate(R (*function)(Args...)) { Bind(function); }

    // Binds the delegate to `method` on `object`; either null leaves it empty.
    template <typename Object, typename Class>
    void Bind(Object* object, R (Class::*method)(Args...))
    {
        Store(static_cast<Class*>(object), method, &CallMember<Class, R (Class::*)(Args...)>);
    }
    // Binds the delegate to the const `method` on `object`; either null leaves it empty.
    template <typename Object, typename Class>
    void Bind(const Object* object, R (Class::*method)(Args...) const)
    {
        Store(const_cast<Class*>(static_cast<const Class*>(object)), method,
              &CallMember<Class, R (Class::*)(Args...) const>);
    }
    // Binds the delegate to the plain `function`; null leaves it empty.
    void Bind(R (*function)(Args...))
    {
        clear();
        if (function)
        {
            std::memcpy(m_Target, &function, sizeof(function));
            m_Stub = &CallFunction;
        }
    }

    bool empty() const { return m_Stub == nullptr; }             // true when nothing is bound
    explicit operator bool() const { return m_Stub != nullptr; } // true when something is bound
    bool operator!() const { return m_Stub == nullptr; }         // true when nothing is bound
    // Makes the delegate empty.
    void clear()
    {
        m_Object = nullptr;
        m_Stub = nullptr;
        std::memset(m_Target, 0, sizeof(m_Target));
    }

    // True when both are empty, or bound to the same object and function.
    bool operator==(const FastDelegate& o) const
    {
        return m_Object == o.m_Object && m_Stub == o.m_Stub &&
               std::memcmp(m_Target, o.m_Target, sizeof(m_Target)) == 0;
    }
    bool operator!=(const FastDelegate& o) const { return !(*this == o); } // not operator==

    // Calling an empty delegate does nothing and returns a value-initialised result.
    R operator()(Args... args) const
    {
        if (!m_Stub)
            return R();
        return m_Stub(m_Object, m_Target, static_cast<Args&&>(args)...);
    }

private:
    // Member-function pointers are at most two machine words on the supported compilers.
    using Stub = R (*)(void*, const unsigned char*, Args...);
    static constexpr size_t kTargetSize = 2 * sizeof(void*);

    template <typename Class, typename Method>
    void Store(Class* object, Method method, Stub stub)
    {
        static_assert(sizeof(Method) <= kTargetSize, "member-function pointer too large for the delegate");
        clear();
        if (!object || !method)
            return;
        m_Object = object;
        std::memcpy(m_Target, &method, sizeof(method));
        m_Stub = stub;
    }

    template <typename Class, typename Method>
    static R CallMember(void* object, const unsigned char* target, Args... args)
    {
        Method method;
        std::memcpy(&method, target, sizeof(method));
        return (static_cast<Class*>(object)->*method)(static_cast<Args&&>(args)...);
    }
    static R CallFunction(void*, const unsigned char* target, Args... args)
    {
        R (*function)(Args...);
        std::memcpy(&function, target, sizeof(function));
        return function(static_cast<Args&&>(args)...);
    }

    void* m_Object = nullptr;
    Stub m_Stub = nullptr;
    unsigned char m_Target[kTargetSize] = {};
};

// A delegate calling `method` on `object`, its signature deduced.
template <typename Object, typename Class, typename R, typename... Args>
FastDelegate<R(Args...)> MakeDelegate(Object* object, R (Class::*method)(Args...))
{
    return FastDelegate<R(Args...)>(object, method);
}
// A delegate calling the const `method` on `object`, its signature deduced.
template <typename Object, typename Class, typename R, typename... Args>
FastDelegate<R(Args...)> MakeDelegate(const Object* object, R (Class::*method)(Args...) const)
{
    return FastDelegate<R(Args...)>(object, method);
}
} // namespace fastdelegate
