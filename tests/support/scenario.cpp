/*
 * Drives a test by a chain of 10 ms timers, which go on firing inside whatever event loop the code
 * under test runs. Each tick takes at most one step from steps_, or, once failure_ is set, closes
 * one modal window. Steps, waits and leftover dialogs are timed from since_, the last progress,
 * and the whole run from deadline_.
 */
#include "support/scenario.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

Scenario::Scenario(std::chrono::milliseconds patience) : patience_(patience), since_(Clock::now())
{
    schedule();
}

Scenario::~Scenario() { stopped_ = true; }

Scenario& Scenario::act(std::string what, std::function<void()> fn)
{
    return when(
        std::move(what), [] { return true; }, std::move(fn), false);
}

Scenario& Scenario::actModal(std::string what, std::function<void()> fn)
{
    return when(
        std::move(what), [] { return true; }, std::move(fn), true);
}

Scenario& Scenario::wait(std::string what, std::function<bool()> fn)
{
    return when(std::move(what), std::move(fn), nullptr, false);
}

Scenario& Scenario::when(std::string what, std::function<bool()> ready, std::function<void()> fn, bool modal)
{
    steps_.push_back({std::move(what), std::move(ready), std::move(fn), modal});
    // Adding a step counts as progress, so a step added late still gets the full patience.
    since_ = Clock::now();
    return *this;
}

void Scenario::run(const std::function<void()>& call, std::chrono::seconds limit)
{
    deadline_ = Clock::now() + limit;
    call();
    // Ticks still queued must do nothing from here on, as the call they served has returned.
    stopped_ = true;
    EXPECT_EQ(failure_, "");
    EXPECT_TRUE(finished()) << "the call ended before: " << steps_[next_].what;
}

bool Scenario::waitUntilFinished()
{
    // The extra second lets a tick report which step was waited for before this wait itself runs
    // out.
    return QTest::qWaitFor([this] { return finished() || !failure_.empty(); },
                           static_cast<int>(patience_.count()) + 1000) &&
           finished();
}

void Scenario::fail(const std::string& why)
{
    if (failure_.empty()) failure_ = why;
    backOut();
}

// A fresh single-shot timer each time: Qt does not re-enter a timer whose handler
// is still running, and a step may be sitting in a modal loop.
void Scenario::schedule()
{
    QTimer::singleShot(10, &context_, [this] { tick(); });
}

void Scenario::tick()
{
    if (stopped_) return;
    // The next tick is set before the step runs: a step that opens a modal loop returns only when
    // later steps have closed it.
    schedule();
    if (!failure_.empty()) {
        backOut();
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now > deadline_) {
        fail("timed out at step: " + (finished() ? std::string("the last") : steps_[next_].what));
        return;
    }
    if (inAct_ > 0) return;  // the action's own modal loops are still unwinding
    if (finished()) {
        // Once the steps are done, a dialog may stay up for the patience; with none visible the
        // clock keeps restarting.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            since_ = now;
        else if (now - since_ > patience_)
            fail("a dialog was left open: \"" + modal->windowTitle().toStdString() + "\"");
        return;
    }
    Step& step = steps_[next_];
    if (!step.ready()) {
        if (now - since_ > patience_) fail("gave up waiting for: " + step.what);
        return;
    }
    // Moves on before the action runs, or a tick inside its modal loop would take the same step
    // again.
    ++next_;
    since_ = now;
    if (!step.fn) return;
    // Copied: a step may add steps, which moves them.
    const std::function<void()> fn = step.fn;
    // Only inAct_ holds back later ticks; inModal_ lets them through, and is counted for idle().
    int& depth = step.modal ? inModal_ : inAct_;
    ++depth;
    fn();
    --depth;
    since_ = Clock::now();
}

// Backs out of every open dialog, one a tick, then gives up.
void Scenario::backOut()
{
    // One window a tick, because a rejected dialog's loop ends only after this handler has
    // returned to it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // Runs again on each tick until the scenario is stopped, so the give-up action must bear being
    // repeated.
    if (giveUp_) giveUp_();
}
