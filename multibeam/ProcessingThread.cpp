// The sonar's processing thread: it delivers the tables the library
// computes for the sonar in acknowledged blocks (profiler and imager heads:
// the modifier table and the two gain tables; Yub-class heads: the BMG
// rescale curve, the three coefficient tables and the beam table). The
// receive thread records the acknowledgements and wakes it.
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraNetwork.h"

#include <algorithm>

using namespace talmira;

namespace {

constexpr auto kProcessingWait = std::chrono::milliseconds(1000);
constexpr int kTableResends = 200;
constexpr int kCurveResends = 5;
// With waits of 1000 ms, a beam table block that stays unanswered is dropped after about ten
// seconds.
constexpr int kBeamTableTimeouts = 10;
constexpr uint16_t kGainTableBlocks = 4;

} // namespace

// Runs on the receive thread and only records what came; the steps of the processing thread act on
// it. If the holders' lock is not obtained the acknowledgement is lost, and the time-out then
// leads to the block being sent again.
void CQynSonar::TableAcknowledgement(ByteView d) {
  const uint8_t type = d.U8(0);
  const bool yub = IsYubClass(HeadType());
  switch (type) {
  case kModifierAck: {
    HolderLock lock = TakeHolders(Otf_.Mutex);
    if (!lock.owns_lock()) return;
    // The block number is bits 0-14; bit 15 marks the last block.
    Otf_.Modifier.AckBlock = d.LE16(8) & 0x7FFF;
    Otf_.Modifier.AckArrived = true;
    break;
  }
  case kTableAckW:
  case kTableAckX:
  case kCoefficientAck:
    // On Yub-class heads these three types answer the transfer running in CoefficientStep, which
    // keeps the processing thread busy, so they go straight to it and the loop is not woken. The
    // lock keeps Transfer_ from being cleared during the call.
    if (yub) {
      std::lock_guard<std::mutex> lock(TransferLock_);
      if (Transfer_) Transfer_->Acknowledge(d);
      return;
    }
    if (type == kCoefficientAck) return;
    {
      HolderLock lock = TakeHolders(Otf_.Mutex);
      if (!lock.owns_lock()) return;
      CTableTransfer &t = type == kTableAckW ? Otf_.Gain1 : Otf_.Gain2;
      t.AckBlock = d.U8(8);
      t.AckArrived = true;
    }
    break;
  case kBmgAck: {
    HolderLock lock = TakeHolders(Bmg_.Mutex);
    if (!lock.owns_lock()) return;
    Bmg_.AckCode = d.U8(8);
    Bmg_.AckArrived = true;
    break;
  }
  case kBeamTableAck: {
    // Only the acknowledgement of the block just sent counts.
    if (int(d.U8(8)) != BeamTableAwaited_.load()) return;
    // Bit 7 is set in the number of the last block, so this acknowledgement completes the table.
    // The flags change before the event is set, so the waiting step sees them when it wakes.
    if (d.U8(8) & 0x80) {
      BeamTableMarked_.store(false);
      BeamTableTaken_.store(true);
    }
    BeamTableAck_.Set();
    return;
  }
  default: return;
  }
  WakeProcessing();
}

void CQynSonar::ProcessingLoop() {
  Otf_.Running.store(true);
  for (;;) {
    const bool woken = Otf_.Wake.WaitFor(kProcessingWait);
    if (Otf_.Stop.load()) break;
    if (DeviceState() != 4) continue;
    // The steps also run on the time-out, so that a block whose
    // acknowledgement was lost is sent again.
    const bool timedOut = !woken;
    if (IsYubClass(HeadType())) {
      // Identifiers 0 and 1 are never given tables.
      if (Id() < 2) continue;
      // A step that sent something ends the turn, so the later ones wait. CoefficientStep and
      // BeamTableStep wait for their answers inside the call and hold up this loop meanwhile.
      if (!BmgCurveStep(timedOut)) {
        CoefficientStep();
        BeamTableStep();
      }
    } else if (!ModifierTableStep(timedOut) && !GainTableStep(1, timedOut)) {
      GainTableStep(2, timedOut);
    }
  }
  Otf_.Running.store(false);
}

// Table 0 is the modifier table, 1 and 2 are the gain tables. It sends whatever CurrentBlock
// names, so callers set or advance that first.
void CQynSonar::SendTableBlock(CTableTransfer &t, int table) {
  const uint16_t block = t.CurrentBlock;
  if (table == 0) {
    const std::vector<uint8_t> piece = Modifiers_.TransferPiece(block);
    Send(MakeModifierTableBlock(block, block + 1 == t.Blocks, piece.data(), piece.size()), kKindNormal);
    return;
  }
  const CTalmiraGainVars::Table &entries = table == 1 ? Otf_.GainInTransfer.Table1 : Otf_.GainInTransfer.Table2;
  // Block 3 covers entries 768 to 1023. Both ends are held to the table size, so a shorter table
  // gives a short or empty piece.
  const size_t first = std::min<size_t>(size_t(block) * 256, entries.size());
  const size_t last = std::min<size_t>(first + 256, entries.size());
  const CTalmiraGainVars::Table part(entries.begin() + long(first), entries.begin() + long(last));
  Send(MakeGainTableBlock(table, uint8_t(block), part), kKindNormal);
}

namespace {

// The acknowledgement and time-out rules shared by the table steps. Returns
// the new state; sent tells whether a block went out.
int AdvanceTransfer(CTableTransfer &t, bool timedOut, bool &sent, const std::function<void()> &send) {
  int state = t.State;
  if (t.AckArrived) {
    t.AckArrived = false;
    // An acknowledgement with no transfer under way is taken off and has no effect.
    if (t.Idle()) return state;
    if (t.AckBlock == t.CurrentBlock) {
      // Advanced before sending, since send reads CurrentBlock. With 4 blocks, the answer to block
      // 3 moves it to 4, past the end, and the table is delivered. Resends starts again at 0, so
      // the limit applies to one block, not the whole table.
      ++t.CurrentBlock;
      t.Resends = 0;
      if (!t.Idle()) {
        send();
        sent = true;
        state = kTransferSending;
      } else {
        state = kTransferDelivered;
      }
    } else if (++t.Resends <= kTableResends) {
      send();
      sent = true;
    } else {
      t.CurrentBlock = t.Blocks;
      state = kTransferIdle;
    }
  } else if (!t.Idle() && timedOut && t.State == kTransferSending) {
    if (++t.Resends <= kTableResends) {
      send();
      sent = true;
    } else {
      t.CurrentBlock = t.Blocks;
      state = kTransferIdle;
    }
  }
  return state;
}

} // namespace

bool CQynSonar::ModifierTableStep(bool timedOut) {
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return false;
  CTableTransfer &t = Otf_.Modifier;
  // A spacing of -1 means there is no layout to send.
  if (Otf_.InTransfer.Spacing == -1) return false;
  bool sent = false;
  int state = t.State;
  if (t.AckArrived || !t.Idle()) {
    state = AdvanceTransfer(t, timedOut, sent, [&] { SendTableBlock(t, 0); });
  } else if (t.State == kTransferRequested) {
    // Built outside the holders' lock: the coefficients take a while. The
    // layout in transfer does not change while its transfer is requested.
    const std::vector<double> angles = Otf_.InTransfer.Angles;
    const double speed = Otf_.InTransfer.SoundSpeed;
    lock.unlock();
    const bool built = Modifiers_.BuildTransferBlock(angles, speed) == CTalmiraModifiers::kBuilt;
    // The lock may not come back; then nothing is changed and the request stays for a later pass.
    lock = TakeHolders(Otf_.Mutex);
    if (!lock.owns_lock()) return false;
    if (!built) {
      state = kTransferIdle;
    } else {
      const uint32_t length = Modifiers_.TransferLength();
      // Rounds up: exactly two chunks of data give 2 blocks, one byte more gives 3.
      t.Blocks = uint16_t((length - 1) / CTalmiraModifiers::kChunk + 1);
      t.CurrentBlock = 0;
      t.Resends = 0;
      SendTableBlock(t, 0);
      sent = true;
      state = kTransferSending;
    }
  }
  // Reads the stored state anew because the lock was let go during a build; one that says
  // delivered is kept.
  if (t.State != kTransferDelivered) t.State = state;
  return sent;
}

bool CQynSonar::GainTableStep(int table, bool timedOut) {
  HolderLock lock = TakeHolders(Otf_.Mutex);
  if (!lock.owns_lock()) return false;
  CTableTransfer &t = table == 1 ? Otf_.Gain1 : Otf_.Gain2;
  bool sent = false;
  int state = t.State;
  if (t.AckArrived || !t.Idle()) {
    state = AdvanceTransfer(t, timedOut, sent, [&] { SendTableBlock(t, table); });
  } else if (t.State == kTransferRequested) {
    // Both gain tables come from one computation, so whichever step is first does it and the other
    // finds the result.
    if (!Otf_.GainInTransfer.TablesComputed) Otf_.GainInTransfer.ComputeGainTables();
    if (!Otf_.GainInTransfer.TablesComputed) {
      state = kTransferIdle;
    } else {
      t.Blocks = kGainTableBlocks;
      t.CurrentBlock = 0;
      t.Resends = 0;
      SendTableBlock(t, table);
      sent = true;
      state = kTransferSending;
    }
  }
  if (t.State != kTransferDelivered) t.State = state;
  return sent;
}

// The curve fits in one message, so there is no block count: the sonar answers with the
// percent-gain code, and a different code counts as a failure. After five resends the curve is
// given up.
bool CQynSonar::BmgCurveStep(bool timedOut) {
  HolderLock lock = TakeHolders(Bmg_.Mutex);
  if (!lock.owns_lock()) return false;
  bool sent = false;
  if (Bmg_.AckArrived) {
    Bmg_.AckArrived = false;
    if (Bmg_.State == kTransferSending) {
      if (Bmg_.AckCode == Bmg_.SentCode) {
        Bmg_.State = kTransferDelivered;
      } else if (++Bmg_.Resends <= kCurveResends) {
        Send(Bmg_.Curve, kKindNormal);
        sent = true;
      } else {
        Bmg_.State = kTransferIdle;
      }
    }
  } else if (timedOut && Bmg_.State == kTransferSending) {
    if (++Bmg_.Resends <= kCurveResends) {
      Send(Bmg_.Curve, kKindNormal);
      sent = true;
    } else {
      Bmg_.State = kTransferIdle;
    }
  }
  // Tested after the acknowledgement, so one left from an earlier curve is used up before the new
  // curve goes out and cannot be taken for its answer.
  if (Bmg_.State == kTransferRequested) {
    Bmg_.Curve = CBMGRescaleMutex::CurveMessage(Bmg_.PercentGain);
    Bmg_.SentCode = uint8_t(Bmg_.PercentGain & 0xFF);
    Bmg_.Resends = 0;
    Send(Bmg_.Curve, kKindNormal);
    Bmg_.State = kTransferSending;
    sent = true;
  }
  return sent;
}

// Delivers three tables in the order of kOrder, waiting in place for each. The first failure or a
// stop ends the run, and the tables after it are not sent.
void CQynSonar::CoefficientStep() {
  if (Gc_->GetTransferState() != kTransferRequested) return;
  Gc_->SetTransferState(kTransferSending);
  // With the flag set the tables are sent as they stand instead of being computed anew.
  if (!GainUpdateFromCode_.load()) Gc_->ComputeTables(Modifiers_.Constants().ModFrequency());
  struct Item {
    int Table;
    uint8_t Type, Mask;
  };
  static constexpr Item kOrder[3] = {{0, kGainTable2, 2}, {2, kCoefficientBlock3, 4}, {1, kGainTable1, 4}};
  bool ok = true;
  for (const Item &item : kOrder) {
    if (Otf_.Stop.load()) {
      ok = false;
      break;
    }
    CGainCoefficientsPacket packet(item.Type);
    TransferCoefficients transfer([this](const Message &m, uint8_t bits) { Send(m, bits); }, packet, item.Mask,
                                  CoefficientWait.load());
    {
      std::lock_guard<std::mutex> lock(TransferLock_);
      // The receive thread reaches this local object through the pointer. It is published before
      // the first block can be answered and cleared under the same lock before the object goes out
      // of scope.
      Transfer_ = &transfer;
    }
    const auto table = Gc_->GetTable(item.Table);
    ok = !Otf_.Stop.load() && transfer.Transfer(table.data(), table.size());
    {
      std::lock_guard<std::mutex> lock(TransferLock_);
      Transfer_ = nullptr;
    }
    if (!ok) break;
  }
  // A failed delivery is not reported to the sonar as delivered: the
  // tables are taken again with the next ping configuration.
  if (ok) {
    Gc_->SetTransferState(kTransferDelivered);
  } else {
    Gc_->SetTransferState(kTransferIdle);
    Gc_->MarkForResend();
  }
  GainUpdateFromCode_.store(false);
}

void CQynSonar::BeamTableStep() {
  if (!BeamTableMarked_.load()) return;
  std::vector<double> angles;
  {
    HolderLock lock = TakeHolders(Otf_.Mutex);
    if (!lock.owns_lock()) return;
    // Copied so that the lock is not held through the waits below.
    angles = Otf_.Requested.Angles;
  }
  if (angles.empty()) return;
  const std::vector<Message> blocks = MakeBeamTableBlocks(angles);
  size_t j = 0;
  int timeouts = 0;
  while (j < blocks.size() && !BeamTableStop_.load() && !Otf_.Stop.load()) {
    // The awaited number is set and the event cleared before sending, or a quick answer would be
    // ignored or wiped out.
    BeamTableAwaited_.store(blocks[j].Get8(8));
    BeamTableAck_.Reset();
    Send(blocks[j], kKindNormal);
    if (BeamTableAck_.WaitFor(std::chrono::milliseconds(1000))) {
      if (BeamTableStop_.load() || Otf_.Stop.load()) break;
      ++j;
      timeouts = 0;
    } else if (++timeouts >= kBeamTableTimeouts) {
      // BeamTableMarked_ stays set, so a later pass starts again from the first block.
      break;
    }
  }
  // No byte equals -1, so acknowledgements arriving between transfers are ignored.
  BeamTableAwaited_.store(-1);
  BeamTableStop_.store(false);
}
