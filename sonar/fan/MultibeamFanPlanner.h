#pragma once
// Where a multibeam fan's drawing plans are worked out. A plan is made for
// one geometry (its key); while none is ready the fan plots its pings point
// by point. In the program a plan is made on a thread of its own, below
// the drawing thread's priority, and only once the geometry has held still
// for a moment (kSettleMs), so that a range being stepped through or a
// window edge being dragged starts no plans on the way. A plan whose
// geometry is left before it is ready is cancelled at once, and a new one
// starts only when the cancelled one has ended: at most one is being made
// for a fan at any time. Destroying the planner cancels its plan and waits
// only for it to notice (a line of the ping or a row of the rectangle).
//
// Drawing thread only, apart from the plans' own threads.

#include "sonar/fan/MultibeamFanComposite.h"
#include "sonar/fan/MultibeamFanRectComposite.h"
#include "sonar/fan/MultibeamFanPoints.h"
#include "sonar/fan/MultibeamFanScatter.h"

#include <QSize>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// What a plan is made for; any change makes it again.
struct TFanPlanKey {
  uint64_t Geometry = 0;
  int Lines = -1, Beams = -1, Stride = -1, Shift = -1;
  bool Filter = false, Zoom = false;
  QSize Target; // composed into the layer: the fan rectangle's size
  bool operator==(const TFanPlanKey &) const = default;
};

// A drawing plan: the sums composed straight into the layer, or else the
// points ordered for the bitmap; neither when it could not be made.
struct TFanPlan {
  TFanPlanKey Key;
  std::shared_ptr<const TFanComposite> Composite;
  std::shared_ptr<const TFanRectComposite> RectComposite;
  std::shared_ptr<const TFanScatterPlan> Scatter;
};

class TFanPlanner {
public:
  // Where plans are worked out: on a thread of their own once the geometry
  // holds still (the program), at once on the drawing thread, or never
  // (every ping plotted point by point).
  enum class TMode { Background, OnCaller, Never };
  // How long a geometry must hold before its plan is started.
  static constexpr int kSettleMs = 250;

  // Makes a plan (any thread); it ends early, with nullptr, once cancel is
  // set. The program's composes where the inputs have a target and orders
  // the points otherwise.
  using TMake = std::function<std::shared_ptr<const TFanPlan>(const TFanPlanKey &, const TFanPlanInputs &,
                                                              const std::atomic<bool> *)>;
  static std::shared_ptr<const TFanPlan> MakePlan(const TFanPlanKey &key, const TFanPlanInputs &in,
                                                  const std::atomic<bool> *cancel);
  // Starts a plan's thread (tests give one that fails, as a thread that
  // cannot be started does).
  using TStartThread = std::function<std::thread(std::function<void()>)>;

  explicit TFanPlanner(TMake make = nullptr, TStartThread start = nullptr);
  ~TFanPlanner();
  // A plan being made keeps its place when the planner moves (its job is
  // on the heap).
  TFanPlanner(TFanPlanner &&) = default;
  TFanPlanner &operator=(TFanPlanner &&) = delete;

  // The plan for key when it is ready; nullptr otherwise (one is then being
  // made or settling, or none can be made).
  std::shared_ptr<const TFanPlan> PlanFor(const TFanPlanKey &key, const TFanPlanInputs &in, TMode mode);
  // Blocks until the plan being made, if any, is ready; a geometry still
  // settling has its plan started at once first.
  void Wait();

  // The plans of this planner so far.
  struct TStats {
    int Started = 0;   // threads started
    int Finished = 0;  // made to the end
    int Cancelled = 0; // left before they were ready
    int Running = 0;   // being made now (cancelled ones still ending count)
    int MostRunning = 0;
  };
  TStats Stats() const;

private:
  struct TJob {
    TFanPlanKey Key;
    TFanPlanInputs In;
    std::atomic<bool> Cancel{false};
    std::atomic<bool> Done{false};
    std::shared_ptr<const TFanPlan> Plan;
    std::thread Thread;
  };
  void Start(const TFanPlanKey &key, const TFanPlanInputs &in);
  // Joins the cancelled jobs that have ended.
  void Reap();
  // Joins a job's thread and counts it.
  void Finish(TJob &job);
  void Decided(const TFanPlanKey &key, std::shared_ptr<const TFanPlan> plan);

  TMake make_;
  TStartThread start_;
  std::shared_ptr<const TFanPlan> plan_;
  TFanPlanKey planKey_;
  bool decided_ = false; // plan_ answers planKey_ (null: no plan can be had)
  std::unique_ptr<TJob> job_;
  std::vector<std::unique_ptr<TJob>> retiring_;
  bool settling_ = false;
  TFanPlanKey settlingKey_;
  TFanPlanInputs settlingIn_;
  int64_t settlingSinceNs_ = 0;
  TStats stats_;
};
