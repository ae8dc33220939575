#pragma once
// The INS's magnetic calibration wizard as one state table: 16 samples
// taken at headings about 22.5 degrees apart, each confirmed by the INS's
// calibration status, then the final score. Each state says what the
// operator sees (the take-sample button, which buttons work, the status
// line); the events move between states and call the INS node through
// the actions the popup gives.

#include <functional>
#include <string>

enum class TCalState {
  Idle,      // panel shown, "Start Calibration" offered
  Ready,     // "Take Sample #n" offered
  Acquiring, // a sample is being taken, its status awaited
  NoSample,  // no status came: "Retry" offered
  FinalPoll, // the last sample taken: the score is polled
  Scored,    // the score is in: "Click to End"
  Finished,  // ended: "Exit Calibration" offered
};

// What one state shows. %d in a text stands for the expected sample.
struct TCalView {
  TCalState state;
  const char *take; // the take-sample button
  bool takeEnabled, retryEnabled, startEnabled, saveEnabled, exitEnabled;
  const char *exitCal; // "Exit Calibration" or "Abort Calibration"
  const char *status;  // empty: the state's status is chosen by the event
};

class TSolvaneCalWizard {
public:
  static constexpr int kSamples = 16;
  static constexpr int kWaitTicks = 4;  // ticks without a status before "Retry"
  static constexpr int kStatusTick = 2; // the tick that asks for the status
  static constexpr double kGoodScore = 2.0;

  // The INS node's operations the wizard uses.
  struct TActions {
    std::function<void()> Enter;         // EnterCalibration
    std::function<void()> Take;          // TakeCalSample
    std::function<void()> RequestStatus; // RequestCalStatus
    std::function<void(bool accept)> Exit;
  };
  explicit TSolvaneCalWizard(TActions actions) : actions_(std::move(actions)) {}

  // --- Events ---
  void Start();
  // The take-sample button: a sample in Ready, the end in Scored.
  void TakeButton();
  void Retry();
  void Tick();
  // A calibration status: sample number and score.
  void Sample(double number, double score);
  void Abort();
  // Back to the idle state without telling the INS (the panel is left).
  void Reset();

  TCalState State() const { return state_; }
  int Expected() const { return expected_; }
  int LastSample() const { return lastSample_; }
  double Score() const { return score_; }
  bool Waiting() const { return state_ == TCalState::Acquiring; }
  const TCalView &View() const;
  std::string TakeCaption() const;
  const std::string &StatusText() const { return status_; }

private:
  void Enter(TCalState s, std::string status = {});
  void TakeSample();

  TActions actions_;
  TCalState state_ = TCalState::Idle;
  int expected_ = 1;
  int lastSample_ = 0;
  int waitTicks_ = 0;
  double score_ = 0.0;
  std::string status_;
};
