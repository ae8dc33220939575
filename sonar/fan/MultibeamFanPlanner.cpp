#include "sonar/fan/MultibeamFanPlanner.h"

#include "platform/Clock.h"
#include "platform/ThreadPriority.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>

namespace {

std::thread StartStdThread(std::function<void()> run) { return std::thread(std::move(run)); }

} // namespace

std::shared_ptr<const TFanPlan> TFanPlanner::MakePlan(const TFanPlanKey &key, const TFanPlanInputs &in,
                                                      const std::atomic<bool> *cancel) {
  auto plan = std::make_shared<TFanPlan>();
  plan->Key = key;
  try {
    // Each pixel of the rectangle summed at once where the rectangle is no
    // larger than the bitmap; otherwise the bitmap's rows composed and
    // stretched into it.
    const bool shrunk = int64_t(in.Target.width()) * in.Target.height() <= int64_t(in.Width) * in.Height;
    if (!in.Target.isEmpty() && shrunk) plan->RectComposite = TFanRectComposite::Build(in, cancel);
    if (!in.Target.isEmpty() && !plan->RectComposite && !(cancel && cancel->load()))
      plan->Composite = TFanComposite::Build(in, cancel);
    // The filtered live view without its composition is plotted point by
    // point as the composition would draw it (the scatter plan blends in
    // the picture's order, which the filtered view no longer follows).
    const bool plotted = in.Filter && !in.Zoom && !in.Target.isEmpty();
    if (!plan->Composite && !plan->RectComposite && !plotted && !(cancel && cancel->load()))
      plan->Scatter = TFanScatterPlan::Build(in, cancel);
  } catch (const std::bad_alloc &) {
    // Out of memory: the pings of this geometry are plotted point by point.
    plan->Composite = nullptr;
    plan->RectComposite = nullptr;
    plan->Scatter = nullptr;
  }
  if (cancel && cancel->load()) return nullptr;
  return plan;
}

TFanPlanner::TFanPlanner(TMake make, TStartThread start)
    : make_(make ? std::move(make) : TMake(MakePlan)), start_(start ? std::move(start) : StartStdThread) {}

TFanPlanner::~TFanPlanner() {
  if (job_) {
    job_->Cancel = true;
    retiring_.push_back(std::move(job_));
  }
  for (auto &job : retiring_) Finish(*job);
}

TFanPlanner::TStats TFanPlanner::Stats() const {
  TStats s = stats_;
  s.Running = (job_ ? 1 : 0) + int(retiring_.size());
  return s;
}

void TFanPlanner::Finish(TJob &job) {
  if (job.Thread.joinable()) job.Thread.join();
  if (job.Cancel)
    ++stats_.Cancelled;
  else
    ++stats_.Finished;
}

void TFanPlanner::Reap() {
  std::erase_if(retiring_, [this](const std::unique_ptr<TJob> &job) {
    if (!job->Done.load(std::memory_order_acquire)) return false;
    Finish(*job);
    return true;
  });
}

void TFanPlanner::Decided(const TFanPlanKey &key, std::shared_ptr<const TFanPlan> plan) {
  plan_ = std::move(plan);
  planKey_ = key;
  decided_ = true;
}

void TFanPlanner::Start(const TFanPlanKey &key, const TFanPlanInputs &in) {
  settling_ = false;
  auto job = std::make_unique<TJob>();
  job->Key = key;
  job->In = in;
  TJob *j = job.get();
  try {
    job->Thread = start_([j, make = make_] {
      platform::LowerThreadPriority();
      try {
        j->Plan = make(j->Key, j->In, &j->Cancel);
      } catch (...) {
        j->Plan = nullptr; // no plan: the pings are plotted point by point
      }
      j->Done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error &) {
    // No thread to be had: this geometry is plotted point by point.
    Decided(key, nullptr);
    return;
  }
  job_ = std::move(job);
  ++stats_.Started;
  stats_.MostRunning = std::max(stats_.MostRunning, Stats().Running);
}

std::shared_ptr<const TFanPlan> TFanPlanner::PlanFor(const TFanPlanKey &key, const TFanPlanInputs &in, TMode mode) {
  if (decided_ && planKey_ == key) return plan_;
  decided_ = false;
  plan_.reset(); // made for another geometry: of no more use
  Reap();
  if (job_) {
    if (job_->Key == key) {
      if (!job_->Done.load(std::memory_order_acquire)) return nullptr;
      Finish(*job_);
      Decided(key, std::move(job_->Plan));
      job_.reset();
      return plan_;
    }
    // Superseded: cancelled at once, and left to end on its own.
    job_->Cancel = true;
    retiring_.push_back(std::move(job_));
  }
  if (mode == TMode::Never) {
    settling_ = false;
    return nullptr;
  }
  if (mode == TMode::OnCaller) {
    settling_ = false;
    Decided(key, make_(key, in, nullptr));
    return plan_;
  }
  const int64_t now = platform::ActiveClock().MonotonicNs();
  if (!settling_ || !(settlingKey_ == key)) {
    settling_ = true;
    settlingKey_ = key;
    settlingSinceNs_ = now;
  }
  settlingIn_ = in;
  if (now - settlingSinceNs_ < int64_t(kSettleMs) * 1000000 || !retiring_.empty()) return nullptr;
  Start(key, in);
  return nullptr;
}

void TFanPlanner::Wait() {
  if (!job_ && settling_) {
    for (auto &job : retiring_) Finish(*job);
    retiring_.clear();
    Start(settlingKey_, settlingIn_);
  }
  if (job_ && job_->Thread.joinable()) job_->Thread.join();
}
