// Raw hydrophone records from outside (a head, a hub, an oscilloscope, a
// replayed log) through the USBL processor and the modem receiver, and
// navigation messages through the fix calculation. Input: a header of
// rate choice, sample count, reference index, modem start and bit count,
// then 16-bit samples (four channels per sample), the rest as a message.
#include "positioning/processing/KORNAVCalcProcessor.h"
#include "positioning/processing/ModemRxProcessor.h"
#include "positioning/processing/USBLProcessor.h"

#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TUSBLProcessor usbl;
  static TModemRxProcessor modem;
  static TKORNAVCalcProcessor calc;
  static const bool once = [] {
    usbl.SetClippedReplica(true);
    return true;
  }();
  (void)once;
  ByteSpan in(data, size);
  if (size < 12) return 0;
  static constexpr int kRates[4] = {50000, 78125, 100000, 125000};
  const int rate = kRates[in[0] & 3];
  const int count = std::min<int>(GetLE<uint16_t>(in, 1) % 8192, int((size - 12) / 8));
  const int refIndex = GetLE<int32_t>(in, 3);
  const int modemStart = GetLE<int16_t>(in, 7);
  const int bits = in[9] % 48;
  usbl.SetResponderRange(in[10] & 1);
  const uint8_t kind = in[11];

  usbl.SetChannelSampleCount(count);
  for (int i = 0; i < count; ++i)
    for (size_t c = 0; c < 4; ++c)
      usbl.Samples[size_t(i)][c] = GetLE<int16_t>(in, 12 + 8 * size_t(i) + 2 * c) / 32768.0;
  const TUSBLResult r = usbl.Process(rate, count, refIndex, 46000);
  fuzz_support::Require(r.Bytes[8] <= 1);

  std::vector<double> chan0(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) chan0[size_t(i)] = usbl.Samples[size_t(i)][0];
  std::string text;
  modem.Demodulate(chan0, rate, bits, modemStart, (kind & 1) != 0, text);
  fuzz_support::Require(text.size() <= size_t(bits + 7) / 8);

  // Whatever follows the samples is a navigation message.
  const size_t rest = 12 + 8 * size_t(count);
  TConMsg msg(size - rest + kMsgHdrLen);
  std::copy(data + rest, data + size, msg.Data() + kMsgHdrLen);
  if (calc.LoadNavMessage(msg, (kind & 2) != 0)) {
    TKorNavDataRec rec = calc.NavMessage;
    if (kind & 4) rec.Bytes[kornavrec::Kind] = kornavrec::kUSBLFix;
    calc.ProcessNavRecord(rec);
  }
  return 0;
}
