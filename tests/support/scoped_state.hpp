#pragma once
// Process-wide state a test changes is changed for a scope: an environment variable, the global
// C++ locale. What the guard found is put back when it goes away, whatever way the test leaves the
// scope, so the tests of one program pass in any order when run as one process.
// (The interface language's catalogue has its own guard: scoped_catalogue.hpp.)

#include <cstdlib>
#include <locale>
#include <optional>
#include <string>

namespace test_support {

// An environment variable set, or removed when given nullopt.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

// The global C++ locale replaced.
class ScopedLocale {
  public:
    explicit ScopedLocale(const std::locale& locale) : previous_(std::locale::global(locale)) {}
    ~ScopedLocale() { std::locale::global(previous_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

  private:
    std::locale previous_;
};

} // namespace test_support
