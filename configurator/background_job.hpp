// One job at a time on a worker thread of its own. The job returns what the window does
// with its result; that runs later on the thread that owns this object, with values the
// job captured, never pointers into widgets. A job started while one runs is refused.
#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <thread>

namespace vorna::configurator {

class BackgroundJob : public QObject {
    Q_OBJECT

  public:
    using Continuation = std::function<void()>;
    using Work = std::function<Continuation()>;

    explicit BackgroundJob(QObject* parent = nullptr);
    // Waits for a running job: its continuation is dropped.
    ~BackgroundJob() override;

    // False (and nothing started) while a job runs.
    bool Start(Work work);
    bool Busy() const { return busy_; }

  signals:
    void Finished();
    // Raised on the worker when its job is done (internal).
    void ResultReady();

  private:
    void Deliver();

    bool busy_ = false;  // this object's thread only
    std::mutex mutex_;
    Continuation result_;  // under mutex_: handed from the worker to this thread
    std::jthread thread_;
};

}  // namespace vorna::configurator
