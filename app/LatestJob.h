// Work of a window on a worker thread where only the latest request counts:
// one job runs at a time, a new request replaces the one waiting, and the
// one running is asked to stop (it looks when it can and may end early).
// The window hears of every job that ends, on its own thread, and whether
// that job is still the latest request; an outcome of older settings is
// never taken for the current one.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;

class TLatestJob : public QObject {
  Q_OBJECT

 public:
  // One request. Run() is called on the worker thread; whatever it writes
  // into the job is read by the window only after it ends.
  class Job {
   public:
    virtual ~Job() = default;
    virtual void Run() = 0;
    // True once a newer request came or the window discarded this one.
    bool StopAsked() const { return stop_.load(std::memory_order_relaxed); }

   private:
    friend class TLatestJob;
    std::atomic<bool> stop_{false};
  };
  using JobPtr = std::shared_ptr<Job>;

  explicit TLatestJob(QObject* parent = nullptr);
  // Asks the running job to stop and waits for its worker to end, so that
  // none outlives the window.
  ~TLatestJob() override;

  // The job becomes the latest request: it replaces one that waits, and one
  // that runs is asked to stop. It starts when no other job runs.
  void Submit(JobPtr job);
  // No request is the latest any more: the running job is asked to stop and
  // the waiting one is dropped (settings that are not accepted, say).
  void Discard();

  // True until the latest request has ended (or was discarded).
  bool Busy() const { return latest_ != nullptr; }
  // The job on the worker, the one waiting for it: nullptr when none.
  const JobPtr& Running() const { return running_; }
  const JobPtr& Waiting() const { return waiting_; }

  // Called for every job that ends, before the waiting one starts (which it
  // may still amend, or replace by a Submit); `latest` is false when a newer
  // request came or the request was discarded meanwhile. It should show no
  // modal dialog itself: the next job would wait for the dialog.
  std::function<void(const JobPtr& job, bool latest)> Finished;

 private:
  void StartWaiting();
  void Ended(const JobPtr& job);

  JobPtr running_, waiting_, latest_;
  std::vector<QPointer<QThread>> workers_;  // every worker not yet ended
};
