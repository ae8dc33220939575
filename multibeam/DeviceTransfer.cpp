// Flash transfers of a device: firmware programming on a thread of its own,
// single-block writes, and the configuration area written and read back on
// the caller's thread. Each block is acknowledged and read back; only this
// device's reply for the block's address counts.
#include "multibeam/FirmwareImage.h"
#include "multibeam/LibraryConfig.h"
#include "multibeam/QynDevice.h"
#include "multibeam/TalmiraNetwork.h"

#include <algorithm>
#include <cstring>

using namespace talmira;

namespace {

// Bounds WaitUntilRunning: at most 29 waits of RunningWait each, so a transfer asked of a device
// that does not come up gives up after about 29 times that setting.
constexpr int kRunningWaits = 29;
// 128 blocks of 1024 bytes. FpgaThread ends with kFpgaRegionNotAligned when a region start leaves
// a remainder: 0x3E0000 is 31 times this value and passes, 0x3F0000 leaves 0x10000 and does not.
constexpr uint32_t kRegionAlign = 0x20000;
// The longest configuration transfer in bytes: 384 blocks of 1024. Reading and writing both refuse
// a greater length before anything is sent.
constexpr uint32_t kConfigMaximum = 0x60000;
// Compared with an address already rounded down to a block, so each entry must itself be a
// multiple of 1024 and stands for the one block that starts there.
constexpr uint32_t kProtected[3] = {0x3E0000, 0x7C0000, 0x7E0000};

} // namespace

// The pointer is loaded once and tested and called through that copy, so a host that clears the
// handler in between cannot cause a call through null. The handler runs on the calling thread,
// which during programming is the transfer thread.
void CQynDevice::Progress(int code, int a, int b, int c, int d, int e) {
  if (QYN_ProgressFunction p = Network().Progress.load()) p(code, a, b, c, d, e);
}

// Waits against one deadline, so replies for other devices or blocks use up the time instead of
// renewing it: with 500 ms and a foreign reply after 200, the next wait gets 300. False means
// timeout or abort alike, and callers read the abort flag to tell them apart. The record in out
// counts only when true is returned, since replies that do not match are copied there too.
bool CQynDevice::WaitFlashAck(uint32_t address, std::chrono::milliseconds wait, std::array<uint8_t, 16> &out,
                              const std::atomic<bool> &abort) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero() || abort.load()) return false;
    if (!FlashAckEvent.WaitFor(left)) return false;
    out = FlashAckRecord();
    const ByteView v(out.data(), out.size());
    // Both tests matter: a late acknowledgement of the block before carries the right device but
    // another address, and taking it would confirm a block that has not been answered yet.
    if (DeviceId(v) == Id() && v.LE32(8) == address) return true;
  }
}

// The same loop as WaitFlashAck on the read-back record: 16 bytes of header, then the block's 1024
// bytes.
bool CQynDevice::WaitFlashData(uint32_t address, std::chrono::milliseconds wait, std::array<uint8_t, 1040> &out,
                               const std::atomic<bool> &abort) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= decltype(left)::zero() || abort.load()) return false;
    if (!FlashDataEvent.WaitFor(left)) return false;
    out = FlashDataRecord();
    const ByteView v(out.data(), out.size());
    if (DeviceId(v) == Id() && v.LE32(8) == address) return true;
  }
}

// The lock makes the running test and the start one step, so two callers cannot both start a
// thread. False means that body will not run.
bool CQynDevice::StartTransfer(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(TransferLock_);
  // A closed device starts no thread: its close has joined the last one.
  if (TransferRunning_.load() || Closing()) return false;
  // A thread whose body has returned stays joinable until it is joined, and assigning over a
  // joinable std::thread ends the process. The join is short here, as the running flag is already
  // clear.
  if (Transfer_.joinable()) Transfer_.join();
  // Set before the thread exists: set afterwards, it could overwrite the false stored by a body
  // that ended quickly, and no further transfer would start.
  TransferRunning_.store(true);
  Transfer_ = std::thread([this, body = std::move(body)] {
    Network().EnterLibraryThread();
    body();
    TransferRunning_.store(false);
  });
  return true;
}

// Joined outside the lock: the thread's own progress handler may call an
// export that asks for the lock.
void CQynDevice::JoinTransfer() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(TransferLock_);
    // The move leaves the member empty, so a second caller finds nothing to join.
    t = std::move(Transfer_);
  }
  if (t.joinable()) t.join();
}

// Asks the transfer to end and returns without waiting; JoinTransfer does the waiting. The flag is
// stored before the events are set, so that a waiter woken by them finds it. The configuration
// calls watch the closing flag instead and are not ended by this.
void CQynDevice::AbortTransfer() {
  FpgaAbort_.store(true);
  FlashAckEvent.Set();
  FlashDataEvent.Set();
}

// Polls for device state 4 and reports kFpgaWaiting before each wait; a device already in that
// state passes without one. The result comes from reading the state again, not from how the loop
// ended, so a state reached during the last wait still counts. An abort on a running device also
// gives true, and the caller's own abort test catches it.
bool CQynDevice::WaitUntilRunning(const std::atomic<bool> &abort) {
  for (int i = 0; i < kRunningWaits && DeviceState() != 4 && !abort.load() && !Closing(); ++i) {
    Progress(kFpgaWaiting);
    // The closing event serves as the timer, so closing the device cuts the pause short.
    if (ClosingEvent_.WaitFor(RunningWait.load())) break;
  }
  return DeviceState() == 4 && !Closing();
}

// Checks and loads on the caller's thread, then leaves the writing to FpgaThread. A call in the
// wrong mode, with null text or during another transfer gives 0 without a progress report; later
// refusals report their code and return it. kFpgaLoaded means that the thread has started, and the
// outcome follows through the progress handler.
int CQynDevice::ProgramFpga(const char *file, const char *tag, int fpgaType) {
  if (Network().SoftwareMode.load() != CTalmiraNetwork::kModeProd || !file || !tag) return 0;
  // FpgaThread reads the image and the region without a lock, so they must not be replaced while
  // it runs.
  if (TransferRunning() || Closing()) return 0;
  const std::string id = std::to_string(Id());
  Network().Log("firmware programming of device " + id + " asked: file " + file + ", tag " + tag + ", FPGA type " +
                std::to_string(fpgaType));
  auto refuse = [&](int code) {
    Progress(code);
    Network().Log("firmware programming of device " + id + " refused: code " + std::to_string(code));
    return code;
  };
  FpgaType_ = uint32_t(fpgaType);
  const FlashRegion region = RegionFor(tag, HeadType(), fpgaType);
  if (region.Size == 0) return refuse(kFpgaNoRegion);
  const talmira::LoadedImage image = LoadImageFile(file, region, TfbKey());
  if (image.Code) return refuse(image.Code);
  // The region and image members change only after the new image has been accepted; a refusal
  // above leaves the earlier ones in place.
  RegionStart_ = region.Start;
  RegionSize_ = region.Size;
  ImageBlocks_ = image.Blocks;
  Images_[0].Kind = uint32_t(fpgaType);
  Images_[0].Address = region.Start;
  Images_[0].Data = image.Bytes;
  Images_[1].Data.clear();
  Images_[1].Data.shrink_to_fit();
  Progress(kFpgaLoaded, 0, 0, 0, int(image.Blocks));
  // Cleared before the start: a flag left by an earlier abort would end the new transfer at once,
  // and clearing it after the start could wipe out a fresh abort.
  FpgaAbort_.store(false);
  if (!StartTransfer([this] { FpgaThread(); })) return refuse(kFpgaFailed);
  return kFpgaLoaded;
}

// Writes the image in blocks of 1024 bytes, each sent, acknowledged, read back and compared before
// the next one. A block that uses up its tries ends the whole run, and the blocks before it stay
// written.
void CQynDevice::FpgaThread() {
  const std::string id = std::to_string(Id());
  auto finish = [&](int code, int a, int b, int c, int d, int e) {
    Progress(code, a, b, c, d, e);
    Network().Log("firmware programming of device " + id + " ended: code " + std::to_string(code) + ", " +
                  std::to_string(b) + " pieces verified");
  };
  Progress(kFpgaStarted);
  if (!WaitUntilRunning(FpgaAbort_)) return finish(kFpgaFailed, 0, 0, 0, 0, 0);
  if (RegionStart_ % kRegionAlign) return finish(kFpgaRegionNotAligned, 0, 0, 0, 1, int(RegionStart_));
  const std::vector<uint8_t> &bytes = Images_[0].Data;
  const uint8_t kind = uint8_t(Images_[0].Kind);
  // The first try plus the retries: a setting of 3 gives 4 tries per block.
  const int tries = int(RetriesPerBlock()) + 1;
  int done = 0;
  FlashAckEvent.Reset();
  FlashDataEvent.Reset();
  for (size_t at = 0; at < bytes.size(); at += 1024) {
    if (FpgaAbort_.load()) return finish(kFpgaAborted, 0, done, 0, 0, 0);
    const uint32_t address = RegionStart_ + uint32_t(at);
    const auto piece = FlashPiece(bytes, at);
    bool verified = false;
    for (int attempt = 0; attempt < tries && !verified; ++attempt) {
      // Reset before the send: an event left over from a late reply must not end the new wait, and
      // a reset after the send could lose the true reply.
      FlashAckEvent.Reset();
      FlashDataEvent.Reset();
      Send(MakeTransferBlockWrite(address, 1, piece.data(), piece.size()), kind);
      std::array<uint8_t, 16> ack;
      if (!WaitFlashAck(address, FlashAckWait.load(), ack, FpgaAbort_)) {
        if (FpgaAbort_.load()) return finish(kFpgaAborted, 0, done, 0, 0, 0);
        Progress(kFpgaTimeout, attempt, done, 0, 1, 0);
        continue;
      }
      // The low 15 bits are the status and the top bit is masked off: 0x8005 reports 5, 0x8000
      // counts as no error. An error is reported but does not end the try, because the read-back
      // below decides.
      const uint16_t status = ByteView(ack.data(), ack.size()).LE16(12) & 0x7FFF;
      if (status) Progress(kFpgaWriteError, attempt, done, 0, 1, status);
      Send(MakeTransferReadRequest(address), kKindNormal);
      std::array<uint8_t, 1040> data;
      if (!WaitFlashData(address, FlashDataWait.load(), data, FpgaAbort_)) {
        if (FpgaAbort_.load()) return finish(kFpgaAborted, 0, done, 0, 0, 0);
        Progress(kFpgaTimeout, attempt, done, 0, 1, 0);
        continue;
      }
      if (const int diff = ReadBackDifferences(data, piece.data())) {
        Progress(kFpgaReadBackDiffers, attempt, done, 0, 1, diff);
        continue;
      }
      // Sent before the count goes up, so the first verified piece reports 0 pieces done.
      Progress(kFpgaPieceVerified, attempt, done, 0, 1, 0);
      ++done;
      verified = true;
    }
    if (!verified) return finish(kFpgaFailed, 0, done, 0, 1, 0);
  }
  finish(kFpgaFinished, 0, done, 0, 1, 0);
}

// Reads a full 1024 bytes from block. True means that the message was sent; neither
// acknowledgement nor read-back is awaited here.
bool CQynDevice::WriteFlashBlock(uint32_t address, bool flag, const uint8_t *block) {
  if (!block) return false;
  // Rounded before the protected test, so that an address inside a protected block is refused too:
  // 0x3E0123 becomes 0x3E0000.
  address &= ~uint32_t(1023);
  for (uint32_t p : kProtected)
    if (address == p) return false;
  return Send(MakeTransferBlockWrite(address, flag ? 1 : 0, block, 1024), kKindNormal);
}

int CQynDevice::WriteConfiguration(const uint8_t *buffer, int length, int *done) {
  // The sign is tested before the cast, which would turn a negative length into a huge one. Length
  // 0 is accepted and, on a running device with an area, gives kConfigWritten with 0 bytes done.
  if (!buffer || !done || length < 0 || uint32_t(length) > kConfigMaximum) return kConfigBadArgument;
  *done = 0;
  // A blocking call: closing the device (its deletion, the network's stop)
  // ends it.
  const std::atomic<bool> &abort = ClosingFlag_;
  if (!WaitUntilRunning(abort)) return kConfigNotRunning;
  const uint32_t base = ConfigurationBase(HeadType());
  if (base == 0) return kConfigNoArea;
  FlashAckEvent.Reset();
  FlashDataEvent.Reset();
  int result = kConfigWritten;
  int sent = 0;
  for (int at = 0; at < length; at += 1024) {
    const uint32_t address = base + uint32_t(at);
    const int n = std::min(1024, length - at);
    std::array<uint8_t, 1024> piece;
    // Fills the tail of a short last piece: 1500 bytes make one full piece, then 476 bytes of data
    // and 548 of 0xFF. The read-back compares the padded piece, so the padding must be set on each
    // round.
    piece.fill(0xFF);
    std::memcpy(piece.data(), buffer + at, size_t(n));
    FlashAckEvent.Reset();
    FlashDataEvent.Reset();
    Send(MakeTransferBlockWrite(address, 1, piece.data(), piece.size()), kKindNormal);
    std::array<uint8_t, 16> ack;
    if (!WaitFlashAck(address, FlashAckWait.load(), ack, abort)) {
      result = kConfigTimeout;
      break;
    }
    // Noted without stopping. No later step sets the result back to kConfigWritten, so the error
    // lasts to the end unless a timeout or a read-back difference replaces it.
    if (ByteView(ack.data(), ack.size()).LE16(12) & 0x7FFF) result = kConfigWriteError;
    Send(MakeTransferReadRequest(address), kKindNormal);
    std::array<uint8_t, 1040> data;
    if (!WaitFlashData(address, FlashDataWait.load(), data, abort)) {
      result = kConfigTimeout;
      // The piece was acknowledged and only its read-back is absent, so it counts as sent; a piece
      // without acknowledgement does not.
      sent += n;
      break;
    }
    sent += n;
    if (ReadBackDifferences(data, piece.data())) {
      // Ends at the first difference, with no second try as in FpgaThread.
      result = kConfigReadBackDiffers;
      break;
    }
  }
  *done = sent;
  return result;
}

// A piece that does not come is asked for again, a bounded number of
// times; then the read ends with 57 and what was copied so far.
int CQynDevice::ReadConfiguration(uint8_t *buffer, int length, int *done) {
  if (!buffer || !done || length < 0 || uint32_t(length) > kConfigMaximum) return kConfigBadArgument;
  *done = 0;
  // A blocking call: closing the device (its deletion, the network's stop)
  // ends it.
  const std::atomic<bool> &abort = ClosingFlag_;
  if (!WaitUntilRunning(abort)) return kConfigNotRunning;
  const uint32_t base = ConfigurationBase(HeadType());
  if (base == 0) return kConfigNoArea;
  FlashDataEvent.Reset();
  int result = kConfigRead;
  int copied = 0;
  // Stops when fewer than two bytes remain: a length of 1025 copies 1024, a length of 1 asks for
  // nothing.
  for (int at = 0; length - at >= 2; at += 1024) {
    const uint32_t address = base + uint32_t(at);
    std::array<uint8_t, 1040> data;
    bool got = false;
    for (int ask = 0; ask <= kConfigReadRepeats && !got; ++ask) {
      // Stays set even when the repeat succeeds, so the caller compares the number done with the
      // length to tell a complete read from one that was cut off.
      if (ask > 0) result = kConfigReadRepeated;
      FlashDataEvent.Reset();
      Send(MakeTransferReadRequest(address), kKindNormal);
      got = WaitFlashData(address, FlashDataWait.load(), data, abort);
    }
    if (!got) {
      *done = copied;
      return kConfigReadRepeated;
    }
    const int n = std::min(1024, length - at);
    // Skips the 16 header bytes; n keeps a last partial block within the caller's buffer.
    std::memcpy(buffer + at, data.data() + 16, size_t(n));
    copied += n;
  }
  *done = copied;
  return result;
}
