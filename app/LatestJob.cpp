#include "app/LatestJob.h"

#include <QThread>
#include <algorithm>

TLatestJob::TLatestJob(QObject* parent) : QObject(parent) {}

TLatestJob::~TLatestJob() {
  Discard();
  for (const QPointer<QThread>& worker : workers_)
    if (worker) worker->wait();
}

void TLatestJob::Submit(JobPtr job) {
  if (running_) running_->stop_ = true;
  waiting_ = job;
  latest_ = std::move(job);
  StartWaiting();
}

void TLatestJob::Discard() {
  if (running_) running_->stop_ = true;
  waiting_.reset();
  latest_.reset();
}

void TLatestJob::StartWaiting() {
  if (running_ || !waiting_) return;
  running_ = std::move(waiting_);
  waiting_.reset();
  const JobPtr job = running_;
  QThread* worker = QThread::create([job] { job->Run(); });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  workers_.erase(std::remove(workers_.begin(), workers_.end(), nullptr), workers_.end());
  workers_.push_back(worker);
  connect(worker, &QThread::finished, this, [this, job] { Ended(job); });
  worker->start();
}

void TLatestJob::Ended(const JobPtr& job) {
  running_.reset();
  const bool latest = job == latest_;
  if (latest) latest_.reset();
  // The window looks at the outcome before the waiting job starts: it may
  // still amend that job (a photo decoded meanwhile is the one it is for).
  if (Finished) Finished(job, latest);
  StartWaiting();
}
