#pragma once
// The receiver figures the configuration dialogs show while the operator
// edits a receive filter: the sampling rate, the number of correlator (MAC)
// taps and the time they span.

#include <QString>
#include <cstdint>

class QLabel;

struct TRxSampling {
  uint32_t Rate = 0; // Hz
  uint32_t Taps = 0;
};

// The transponder receiver's sampling for a filter bandwidth in Hz: the
// rate from a 40 MHz clock divided to about sqrt(8e8 x bandwidth), the taps
// that one filter period spans at it, a multiple of 8. A bandwidth of 0 (or
// one that is not a number) gives rate 0 and no taps.
TRxSampling CalcRxSampling(double bandwidth);

// "Frequency" ("%d Hz"), "MAC Taps" ("%d") and "MAC Time" (taps / rate in
// microseconds, thousands separated, two decimals, " us"; "N/A" at rate 0).
void ShowRxSampling(const TRxSampling &s, QLabel *frequency, QLabel *taps, QLabel *time);
QString MacTimeText(const TRxSampling &s);
