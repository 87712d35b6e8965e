#pragma once

// Sets or removes an environment variable for the lifetime of the object and puts back what was
// there before (the old value, or no variable at all), also when an assertion ends the test early.

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv
{
public:
    // A null value removes the variable.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ~ScopedEnv() { Put(m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // Changes the variable again; the destructor still restores the value from before the first.
    void Set(const char* value) const { Put(value); }

private:
    void Put(const char* value) const
    {
#if defined(_WIN32)
        // An empty value removes the variable on Windows.
        ::_putenv_s(m_name.c_str(), value ? value : "");
#else
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
#endif
    }

    std::string m_name;
    std::optional<std::string> m_old;
};
