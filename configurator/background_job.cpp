#include "configurator/background_job.hpp"

#include <QMetaObject>

namespace vorna::configurator {

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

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
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                busy_ = false;
                if (done) {
                    done();
                }
                emit Finished();
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace vorna::configurator
