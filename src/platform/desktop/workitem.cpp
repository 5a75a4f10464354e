// Work on a thread of its own, its end posted to the loop.
#include "platform/workitem.h"

#include <QApplication>
#include <exception>
#include <map>
#include <thread>

#include "platform/desktop/queue.h"

namespace {

// The threads started, by number, each joined on the loop's thread once its
// message is queued (its work is over by then), so none outlives its work.
struct Workers {
    std::map<unsigned, std::thread> threads;
    unsigned next = 0;
    ~Workers()
    {
        for (auto& [n, t] : threads)
            if (t.joinable()) t.join();
    }
    void finished(unsigned n)
    {
        auto it = threads.find(n);
        if (it == threads.end()) return;
        it->second.join();
        threads.erase(it);
    }
};

Workers& AllWorkers()
{
    static Workers workers;
    return workers;
}

}  // namespace

BOOL QueueWorkItem(WORKITEMFN lpWork, LPVOID lpParameter, HWND hwnd, UINT message)
{
    if (!lpWork || !qApp || !OnLoopThread()) return FALSE;
    Workers& workers = AllWorkers();
    const unsigned n = workers.next++;
    try {
        workers.threads[n] = std::thread([=] {
            const DWORD result = lpWork(lpParameter);
            QMetaObject::invokeMethod(
                qApp,
                [=] {
                    Enqueue(hwnd, message, 0, static_cast<LPARAM>(result), true, true);
                    AllWorkers().finished(n);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
        workers.threads.erase(n);
        return FALSE;
    }
    return TRUE;
}
