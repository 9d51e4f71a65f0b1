#include "configurator/background_job.hpp"

#include <QMetaObject>

namespace vorna::configurator {

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {
    // Queued: the worker only raises the signal; the result is taken on this thread.
    connect(this, &BackgroundJob::ResultReady, this, &BackgroundJob::Deliver, Qt::QueuedConnection);
}

BackgroundJob::~BackgroundJob() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool BackgroundJob::Start(Work work) {
    if (busy_) {
        return false;
    }
    busy_ = true;
    if (thread_.joinable()) {
        thread_.join();  // the previous job has finished: its continuation ran
    }
    thread_ = std::jthread([this, work = std::move(work)] {
        Continuation done = work();
        {
            std::lock_guard lock(mutex_);
            result_ = std::move(done);
        }
        emit ResultReady();
    });
    return true;
}

void BackgroundJob::Deliver() {
    Continuation done;
    {
        std::lock_guard lock(mutex_);
        done = std::move(result_);
        result_ = nullptr;
    }
    busy_ = false;
    if (done) {
        done();
    }
    emit Finished();
}

}  // namespace vorna::configurator
