/*
 * Derives the sampling figures of a receive filter from its bandwidth by plain arithmetic, then
 * writes them into the labels the caller passes, skipping null ones.
 */
#include "heads/controls/RxSampling.h"

#include "core/base/Arith.h"
#include "core/base/Text.h"
#include "heads/controls/RecordBinder.h"

#include <QLabel>
#include <cmath>

namespace {
constexpr double kRxClock = 40000000.0;
}

TRxSampling CalcRxSampling(double bandwidth) {
  TRxSampling s;
  // The negated test refuses NaN as well as 0 and negatives; both figures then stay 0.
  if (!(bandwidth > 0) || !std::isfinite(bandwidth)) return s;
  const double period = 1.0 / bandwidth;
  const double target = double(Round(std::sqrt(8e8 / period)));
  if (!(target >= 1)) return s;
  // The divider is a 16-bit register.
  const double divider = std::min(std::trunc(kRxClock / target) + 1, 65535.0);
  // For 20000 Hz the target is 4000000, the divider 10 + 1 = 11 and the rate 3636363; the 181
  // whole taps in one period become 176.
  s.Rate = uint32_t(kRxClock) / uint32_t(divider);
  const double taps = std::trunc(double(s.Rate) * period);
  s.Taps = uint32_t(std::min(taps, 4294967295.0)) / 8 * 8;
  return s;
}

QString MacTimeText(const TRxSampling &s) {
  const std::optional<double> seconds = Quotient(double(s.Taps), double(s.Rate));
  if (!seconds) return kNotAvailable;
  return QString::fromStdString(FormatFloat("#,##0.00", *seconds * 1000000.0)) + " us";
}

void ShowRxSampling(const TRxSampling &s, QLabel *frequency, QLabel *taps, QLabel *time) {
  if (frequency) frequency->setText(QString("%1 Hz").arg(s.Rate));
  if (taps) taps->setText(QString::number(s.Taps));
  if (time) time->setText(MacTimeText(s));
}
