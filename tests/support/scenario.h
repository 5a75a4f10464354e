// Steps taken one after another from a timer, while the code under test runs an
// event loop of its own: WINMAIN's, a modal dialog's, a file dialog's.
//
//     Scenario s;
//     s.wait("the box is up", [] { return Box() != nullptr; });
//     s.act("press OK", [] { QTest::mouseClick(OkOf(Box()), Qt::LeftButton); });
//     s.run([] { DialogBox(...); });
//
// An action runs once, and the next step waits until it has returned; a modal
// action opens a modal window, and the following steps run inside its loop.  A
// wait is polled until it holds.  A wait that does not hold within the patience,
// and a modal window left open as long once every step is taken, are a failure:
// then every modal window is backed out of, and once none is left the give-up
// action runs, so that the call returns instead of hanging.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

class Scenario {
public:
    explicit Scenario(std::chrono::milliseconds patience = std::chrono::seconds(10));
    ~Scenario();
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    Scenario& act(std::string what, std::function<void()> fn);
    Scenario& actModal(std::string what, std::function<void()> fn);
    Scenario& wait(std::string what, std::function<bool()> fn);
    // Waits until ready holds, then runs fn at once, as an action or a modal one.
    Scenario& when(std::string what, std::function<bool()> ready, std::function<void()> fn, bool modal);

    // What ends the call under test once a step has failed and no modal window
    // is left (closing the program's main window, say).
    void onGiveUp(std::function<void()> fn) { giveUp_ = std::move(fn); }

    // Runs call, which returns once its own event loop ends, while the steps are
    // taken; then stops taking them.  Every step must have been taken, without a
    // failure, within the limit.
    void run(const std::function<void()>& call, std::chrono::seconds limit = std::chrono::seconds(60));
    // Runs the event loop until every step is taken or one has failed; for calls
    // that do not block.  True if every step was taken.
    bool waitUntilFinished();

    // Records a failure (the first one counts), and starts backing out.
    void fail(const std::string& why);

    bool finished() const { return next_ == steps_.size(); }
    // No action is still on the stack: every modal loop a step opened has returned.
    bool idle() const { return inAct_ == 0 && inModal_ == 0; }
    // Empty while everything went as the steps expected.
    const std::string& failure() const { return failure_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> fn;
        bool modal;
    };

    void schedule();
    void tick();
    void backOut();

    std::vector<Step> steps_;
    size_t next_ = 0;
    int inAct_ = 0;
    int inModal_ = 0;
    std::string failure_;
    std::chrono::milliseconds patience_;
    Clock::time_point since_;  // the last progress: a step taken, an action returned
    Clock::time_point deadline_ = Clock::time_point::max();
    bool stopped_ = false;
    std::function<void()> giveUp_;
    QObject context_;  // the timers die with it
};
