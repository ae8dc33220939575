// Image frames of profiler and Yub-class heads: the two parts of a frame
// joined in one of eight slots, missing frames asked for, complete frames
// optionally roll-compensated and handed to the host; the frame-request
// countdown of profiler heads.
#include "multibeam/QynSonar.h"
#include "multibeam/SurveyNetwork.h"
#include "multibeam/TalmiraImage.h"
#include "multibeam/TalmiraNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace talmira;

namespace talmira {

// A 'P' part has 4 bytes per beam and an 'R' part 2, so 1068 and 532 bytes both give 256 beams.
// Leftover bytes are dropped by the division.
uint32_t FramePartBeams(ByteView d, bool first) {
  const size_t header = first ? kFrameHeader : kRPartHeader;
  if (d.Size() < header) return 0;
  const uint32_t beams = uint32_t((d.Size() - header) / (first ? 4 : 2));
  return std::min(beams, kMaxFrameBeams);
}

} // namespace talmira

bool CDMGBuf::Store(ByteView d, bool first) {
  if (d.Size() < (first ? kFrameHeader : kRPartHeader)) return false;
  const uint32_t count = FramePartBeams(d, first);
  const uint32_t frame = d.LE32(12);
  // A delivered slot keeps its frame number, so a late duplicate part cannot deliver the same
  // frame twice.
  if (Processed && FrameNumber == frame) return false;
  // Halves are joined only when frame number and beam count agree; otherwise the half already held
  // is thrown away and the slot starts afresh.
  if (count != BeamCount || frame != FrameNumber) {
    Clear();
    Processed = false;
  }
  if (Frame.empty()) {
    try {
      Frame.assign(kFrameHeader + kFrameEntry * count, 0);
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  BeamCount = count;
  FrameNumber = frame;
  Processed = false;
  uint8_t *out = Frame.data();
  if (first) {
    std::memcpy(out, d.Data(), kFrameHeader);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t in = kFrameHeader + 4 * size_t(i);
      uint8_t *e = out + EntryOffset(i);
      // Entry bytes 4 and 5 are left alone here, since an 'R' part that came first has already
      // filled them.
      e[0] = d.U8(in);
      e[1] = d.U8(in + 1);
      e[2] = d.U8(in + 2);
      e[3] = 0;
      e[6] = d.U8(in + 3);
      e[7] = 0;
    }
    HasP = true;
    // A lone half sets the counter to 0, which opens the slot for retry requests; a complete pair
    // sets it to the limit, which closes it.
    Requests = HasR ? kFrameRequests : 0;
  } else {
    for (uint32_t i = 0; i < count; ++i) StoreLE16(out + EntryOffset(i), kFrameEntry, 4, d.LE16(kRPartHeader + 2 * i));
    HasR = true;
    Requests = HasP ? kFrameRequests : 0;
  }
  return true;
}

void CQynSonar::FramePart(ByteView d, bool first) {
  const uint32_t flags = first ? d.LE32(40) : d.LE16(18);
  // The gain bits are taken before the busy and lock checks, so a part dropped below still reports
  // a table switch.
  TakeGainState((flags & kFrameGainBitA) != 0, (flags & kFrameGainBitB) != 0);
  if (FramesBusy_.exchange(true)) return;
  struct Busy {
    std::atomic<bool> &Flag;
    ~Busy() { Flag.store(false); }
  } busy{FramesBusy_};
  std::unique_lock<TimedRecursiveMutex> lock(Frames_.Mutex, std::defer_lock);
  if (!lock.try_lock_for(kListWait)) return;

  const bool resent = (flags & kFrameResent) != 0;
  const uint32_t frame = d.LE32(12);
  if (!resent) {
    // A fresh frame number that runs backwards means the count restarted. Resent parts are kept
    // out of this test because they carry older numbers.
    if (FrameSeen_ && frame < LastFrameNumber_) Reconfigure();
    LastFrameNumber_ = frame;
    FrameSeen_ = true;
  }
  auto &slots = Frames_.Slots;
  // Wraps negative indexes too: current 0 less 1 gives slot 7.
  const auto slotAt = [&](int i) -> CDMGBuf & { return slots[size_t(((i % kFrameSlots) + kFrameSlots) % kFrameSlots)]; };

  if ((d.LE16(16) & 3) == 0) {
    // One slot per frame (profilers).
    CDMGBuf &slot = slots[0];
    if (frame == slot.FrameNumber && slot.HasR) {
      std::lock_guard<std::mutex> countdown(CountdownLock_);
      Countdown_ = 0;
    }
    slot.Store(d, first);
    ProcessSlot(slot);
    return;
  }

  const int current = Frames_.Current;
  if (resent) {
    // A resent part only fills a slot that already bears its number; without one it is dropped.
    for (int k = 1; k < kFrameSlots; ++k) {
      CDMGBuf &slot = slotAt(current - k);
      if (slot.FrameNumber == frame) {
        slot.Store(d, first);
        break;
      }
    }
  } else {
    // Walks from the current slot to the one the new frame belongs in, delivering complete frames
    // on the way and reserving slots for skipped numbers. With base 10 and frame 13, the next two
    // slots are reserved for 11 and 12, and 13 goes in the third. The unsigned difference must be
    // below 8, so a jump to 100 reserves nothing and ends, after a full round, at the current
    // slot.
    const uint32_t base = slotAt(current).FrameNumber;
    int stop = current;
    for (int k = 1; k <= kFrameSlots; ++k) {
      CDMGBuf &slot = slotAt(current + k);
      ProcessSlot(slot);
      const uint32_t expected = base + uint32_t(k);
      stop = (current + k) % kFrameSlots;
      if (expected == frame) break;
      if (k == kFrameSlots) break;
      if (slot.FrameNumber != expected && frame - expected < uint32_t(kFrameSlots)) {
        slot.Clear();
        slot.FrameNumber = expected;
        slot.Requests = 0;
        slot.Processed = false;
      }
    }
    CDMGBuf &target = slots[size_t(stop)];
    const bool otherPresent = first ? target.HasR && target.FrameNumber == frame : target.HasP && target.FrameNumber == frame;
    // The current slot moves on only when the second half arrives. The first half instead triggers
    // one more request for each other slot that is still open, up to six per slot.
    if (otherPresent) {
      Frames_.Current = stop;
    } else {
      for (int k = 1; k < kFrameSlots; ++k) {
        CDMGBuf &slot = slotAt(current + k);
        if (slot.Requests < kFrameRequests && slot.FrameNumber != frame) {
          ++slot.Requests;
          Send(MakeFrameRetryRequest(slot.FrameNumber), kKindNormal);
        }
      }
    }
    target.Store(d, first);
  }

  // Delivers from the oldest slot to the newest. A frame that can still be asked for holds back
  // those after it, which keeps the order; empty or given-up slots are passed over only until a
  // first frame has been delivered.
  bool processed = false;
  for (int k = 1; k <= kFrameSlots; ++k) {
    CDMGBuf &slot = slotAt(Frames_.Current + k);
    const bool ready = !slot.Frame.empty() && slot.HasP && slot.HasR && !slot.Processed;
    if (ready) {
      ProcessSlot(slot);
      processed = true;
    } else if (slot.Requests < kFrameRequests || processed) {
      break;
    }
  }
}

// Does nothing unless both halves are present and undelivered, so callers may try it on any slot.
// The caller holds the frame set's lock.
void CQynSonar::ProcessSlot(CDMGBuf &slot) {
  if (slot.Frame.empty() || !slot.HasP || !slot.HasR || slot.Processed) return;
  CTalmiraNetwork &net = Network();
  uint8_t *frame = slot.Frame.data();
  const size_t size = slot.Frame.size();
  const int32_t beams = int32_t(slot.BeamCount);
  uint32_t flags = ByteView(frame, size).LE32(40);
  const QYN_RollSyncFunction roll = net.RollSync.load();
  const QYN_SectorAngleSyncFunction sector = net.SectorAngleSync.load();
  if (net.ActiveRollCorrection.load() && roll && sector) {
    const ByteView v(frame, size);
    const double seconds = double(v.LE64(20)) / 1000000.0;
    const uint16_t id = v.LE16(2);
    float rollDegrees = 0, start = 0, end = 0;
    roll(seconds, id, &rollDegrees);
    sector(id, &start, &end);
    // The angle table is built for the frame's own beam count.
    const std::vector<double> angles = CMapSectorHandleAngleToBeamIndex::FrameAngles(beams);
    CMapSectorHandleAngleToBeamIndex map(angles.data(), beams);
    CActiveRollCompensationStrategy active(&map);
    CDMGDataRollCompensationStrategy strategy(&active);
    flags |= kFrameRollApplied;
    const int32_t within = strategy.ModifyDmgDataWithRollCompensation(
        start, end, rollDegrees * M_PI / 180.0, reinterpret_cast<CQynDMGData *>(frame), beams);
    // A zero return from the compensation marks the frame as beyond the beams.
    flags = within ? flags & ~uint32_t(kFrameBeyondBeams) : flags | kFrameBeyondBeams;
  } else {
    flags &= ~uint32_t(kFrameRollApplied);
  }
  StoreLE32(frame, size, 40, flags);
  // The pointer leads into the slot's own buffer, which is released below, so it must not be kept
  // past these calls.
  Callback(QYN_MSG_IMAGE_FRAME, beams, frame);
  if (SurveyMode() != 0)
    if (CSurveyNetwork *survey = net.Survey()) survey->Frame(*this, frame, uint32_t(beams));
  slot.Clear();
  slot.Processed = true;
}

// Sets how long to wait for a frame before asking for it. An end range of 1000 samples at 50000 Hz
// gives 20 ms, plus 20 ms of margin, so 40. If the low two bits of the extended mode are set, the
// countdown is cleared and the run mode stays untouched.
void CQynSonar::ArmFrameCountdown(Message &ping, double sampleRate) {
  const uint16_t ext = ping.Get16(ping::ExtMode);
  std::lock_guard<std::mutex> lock(CountdownLock_);
  if (ext & 3) {
    Countdown_ = 0;
    return;
  }
  uint16_t run = ping.Get16(ping::RunMode);
  if (run & 3) {
    Countdown_ = 0;
  } else {
    const double ms = std::trunc((ping.Get16(ping::EndRange) / sampleRate + 0.00025) * 1000) + 20;
    Countdown_ = uint16_t(std::clamp(ms, 0.0, 65535.0));
  }
  run |= 4;
  if (!InhibitImageData_.load() && !MainWaitingForTail_.load()) run |= 8;
  ping.LE16(ping::RunMode, run);
}

uint16_t CQynSonar::FrameCountdown() {
  std::lock_guard<std::mutex> lock(CountdownLock_);
  return Countdown_;
}

// Each call takes off 10, so a countdown of 40 fires on the fourth. The countdown lock is released
// before the frame lock is sought, because FramePart takes the two in the opposite order.
void CQynSonar::FrameCountdownTick() {
  {
    std::lock_guard<std::mutex> lock(CountdownLock_);
    if (Countdown_ == 0) return;
    if (Countdown_ > 10) {
      Countdown_ = uint16_t(Countdown_ - 10);
      return;
    }
    Countdown_ = 0;
  }
  if (FramesBusy_.load()) return;
  std::unique_lock<TimedRecursiveMutex> lock(Frames_.Mutex, std::defer_lock);
  if (!lock.try_lock_for(std::chrono::milliseconds(5))) return;
  const CDMGBuf &slot = Frames_.Slots[0];
  // An empty slot means its frame was delivered, so the next number is asked for: after 57, 58. A
  // half-filled slot asks for its own number again.
  const uint32_t frame = slot.FrameNumber + ((!slot.HasP && !slot.HasR) ? 1u : 0u);
  lock.unlock();
  Send(MakeFrameRetryRequest(frame), kKindNormal);
}
