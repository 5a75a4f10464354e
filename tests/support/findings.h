// What a test's child process found wrong, a line each.  A death-test child cannot
// fail the test itself: it says what went wrong on its standard error, which the
// test shows, and ends with a status that says whether anything did.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

class ScratchDir;

class Findings {
public:
    explicit Findings(std::string where = "") : where_(std::move(where)) {}
    // ok: a bool, or anything that tells one (a gtest AssertionResult).
    template <class Ok>
    void expect(const Ok& ok, const std::string& what)
    {
        if (!static_cast<bool>(ok)) text_ += (where_.empty() ? "" : where_ + ": ") + what + "\n";
    }
    const std::string& text() const { return text_; }

private:
    std::string where_;
    std::string text_;
};

// Ends a death-test child with what it found: in the threadsafe style the child
// re-runs the test in scratch folders of its own, which its destructors never get
// to remove, so they go here.  Exits 0 when nothing was found wrong.
[[noreturn]] void ExitChild(std::initializer_list<const ScratchDir*> dirs, const std::string& findings);
[[noreturn]] inline void ExitChild(const ScratchDir& dir, const std::string& findings)
{
    ExitChild({&dir}, findings);
}
[[noreturn]] inline void ExitChild(const std::string& findings)
{
    ExitChild(std::initializer_list<const ScratchDir*>{}, findings);
}
