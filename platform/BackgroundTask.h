// RunInBackground: work that may block (a name lookup, a connection attempt) on a thread of
// its own, its result handed back in a queued call on the thread of a context object.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>

/// Runs `work` on a new thread, then `done(result)` on `context`'s thread through its event
/// loop. Once `context` is destroyed, `done` is never called; the thread still ends by itself.
template <typename Work, typename Done>
void RunInBackground(QObject* context, Work work, Done done)
{
    struct Receiver {
        std::mutex mutex;
        QObject* object = nullptr;
    };
    auto receiver = std::make_shared<Receiver>();
    receiver->object = context;
    QObject::connect(context, &QObject::destroyed, [receiver] {
        std::lock_guard<std::mutex> lock(receiver->mutex);
        receiver->object = nullptr;
    });
    std::thread([receiver, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        std::lock_guard<std::mutex> lock(receiver->mutex);
        if (receiver->object)
            QMetaObject::invokeMethod(
                receiver->object, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                Qt::QueuedConnection);
    }).detach();
}
