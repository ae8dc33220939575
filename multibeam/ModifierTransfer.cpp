// Programming and checking the sonar's modifier set in flash, each on a
// thread of its own, reporting through the progress function.
#include "multibeam/QynSonar.h"
#include "multibeam/TalmiraNetwork.h"

#include <algorithm>

using namespace talmira;

namespace {

// Progress codes of the two transfers.
enum ProgramCode {
  kProgramStart = 0,
  kChunkVerified = 1,
  kWriteError = 2,
  kProgramDone = 3,
  kAddressNotAligned = 4,
  kChunkDiffers = 5,
  kNoAnswer = 6,
  kBuilding = 7,
  kAborted = 8,
  kAddressTooLow = 9,
  kProgramFailed = 10,
  kBuildFailed = 11,
};
// Numbered apart from the programming codes: both transfers report through the same Progress call,
// so the number alone tells a handler which transfer it belongs to.
enum CheckCode {
  kCheckStart = 40,
  kBlockMatches = 41,
  kAllMatch = 42,
  kBlockDiffers = 43,
  kCheckNoAnswer = 44,
  kCheckBuilding = 45,
  kCheckFailed = 47,
  kCheckBuildFailed = 48,
};

constexpr uint32_t kLowestAddress = 0x800000;
constexpr uint32_t kSectorAlign = 128 * 1024;

} // namespace

// The flag is stored before the events are set, so a transfer thread that either event wakes
// already finds it true and ends with its abort code instead of counting a lost answer.
void CQynSonar::AbortModifierProgramming() {
  ModifierAbort_.store(true);
  FlashAckEvent.Set();
  FlashDataEvent.Set();
}

bool CQynSonar::ProgramModifiers() { return StartModifierTransfer(true); }
bool CQynSonar::CheckModifiers() { return StartModifierTransfer(false); }

bool CQynSonar::StartModifierTransfer(bool program) {
  if (Network().SoftwareMode.load() != CTalmiraNetwork::kModeProd || TransferRunning()) return false;
  // Cleared before the thread starts, or an abort left from an earlier transfer would end this one
  // at its first check.
  ModifierAbort_.store(false);
  return StartTransfer([this, program] {
    if (program)
      ProgramModifiersThread();
    else
      CheckModifiersThread();
  });
}

// Shared preparation of both transfers: builds the set if it is not loaded and hands over its
// blocks. Whenever it returns false the closing code has already been reported, so the callers
// just return.
bool CQynSonar::ModifierBlocksFor(const TTransferCodes &codes, std::vector<CTalmiraFlashBlock> &blocks) {
  // A handler may abort the transfer or delete the sonar from any report,
  // and a stop may come while the set is built: the transfer ends there,
  // not after the rest of a long build or a copy of every block while its
  // sonar waits to be freed.
  auto aborted = [&] {
    if (!ModifierAbort_.load()) return false;
    Progress(codes.aborted);
    return true;
  };
  if (!Modifiers_.Loaded()) {
    Progress(codes.building);
    if (aborted()) return false;
    const auto r = Modifiers_.CalculateModifiers(&ModifierAbort_);
    if (r == CTalmiraModifiers::kCancelled) {
      Progress(codes.aborted);
      return false;
    }
    if (r != CTalmiraModifiers::kBuilt) {
      // The build result goes out as the last argument, so the handler can tell why the build
      // failed.
      Progress(codes.buildFailed, 0, 0, 0, 0, int(r));
      return false;
    }
  }
  Progress(codes.start);
  if (aborted()) return false;
  blocks = Modifiers_.Blocks();
  if (blocks.empty()) {
    Progress(codes.failed);
    return false;
  }
  return true;
}

// Writes the set in pieces of 1024 bytes. A piece counts as verified once its write is
// acknowledged, the status is zero and the data read back match; a failure at any of these repeats
// the piece from the write. One piece that uses up its tries ends the whole transfer.
void CQynSonar::ProgramModifiersThread() {
  std::vector<CTalmiraFlashBlock> blocks;
  if (!ModifierBlocksFor({kBuilding, kBuildFailed, kProgramStart, kProgramFailed, kAborted}, blocks)) return;
  const int count = int(blocks.size());
  // The first attempt is not a retry: a setting of 3 gives 4 attempts.
  const int tries = int(RetriesPerBlock()) + 1;
  for (int b = 0; b < count; ++b) {
    const CTalmiraFlashBlock &block = blocks[size_t(b)];
    if (block.Address < kLowestAddress) return Progress(kAddressTooLow, 0, 0, b, count, int(block.Address));
    // Blocks must start on a multiple of 0x20000: 0x820000 passes, 0x810000 is refused. The test
    // comes when the block's turn does, so the blocks before a refused one are already written.
    if (block.Address % kSectorAlign) return Progress(kAddressNotAligned, 0, 0, b, count, int(block.Address));
    if (block.Data.empty()) return Progress(kProgramFailed, 0, 0, b, count);
    // Rounded up, so a length of 2500 gives 3 chunks, the last one partly filled.
    const uint32_t chunks = (block.Length() + 1023) / 1024;
    int verified = 0;
    for (uint32_t k = 0; k < chunks; ++k) {
      const uint32_t address = block.Address + k * 1024;
      const auto chunk = FlashPiece(block.Data, size_t(k) * 1024);
      bool matched = false;
      for (int attempt = 1; attempt <= tries && !matched; ++attempt) {
        if (ModifierAbort_.load()) return Progress(kAborted, attempt, verified, b, count);
        // Both events are cleared before the request goes out. Clearing them afterwards could wipe
        // out a quick answer, and not clearing them would let a late answer to the previous
        // attempt end this wait.
        FlashAckEvent.Reset();
        FlashDataEvent.Reset();
        Send(MakeTransferBlockWrite(address, 1, chunk.data(), chunk.size()), kKindNormal);
        std::array<uint8_t, 16> ack;
        if (!WaitFlashAck(address, FlashAckWait.load(), ack, ModifierAbort_)) {
          if (ModifierAbort_.load()) return Progress(kAborted, attempt, verified, b, count);
          Progress(kNoAnswer, attempt, verified, b, count);
          continue;
        }
        // Bit 15 is left out of the test, so a status word of 0x8000 still counts as success.
        const uint16_t status = ByteView(ack.data(), ack.size()).LE16(12) & 0x7FFF;
        if (status) {
          Progress(kWriteError, attempt, verified, b, count, status);
          continue;
        }
        int diff = 0;
        const TReadBack back = ReadBackChunk(address, chunk.data(), diff);
        if (back == TReadBack::Aborted) return Progress(kAborted, attempt, verified, b, count);
        if (back != TReadBack::Matches) {
          Progress(back == TReadBack::NoAnswer ? kNoAnswer : kChunkDiffers, attempt, verified, b, count, diff);
          continue;
        }
        ++verified;
        matched = true;
        Progress(kChunkVerified, attempt, verified, b, count);
      }
      if (!matched) return Progress(kProgramFailed, tries, verified, b, count);
    }
  }
  Progress(kProgramDone, 0, 0, count, count);
}

// The caller must reset FlashDataEvent first, because the request goes out at once. The abort flag
// is read again after a failed wait to tell an abort from a missing answer; in both cases
// differences keeps the caller's value.
CQynSonar::TReadBack CQynSonar::ReadBackChunk(uint32_t address, const uint8_t *expected, int &differences) {
  Send(MakeTransferReadRequest(address), kKindNormal);
  std::array<uint8_t, 1040> data;
  if (!WaitFlashData(address, FlashDataWait.load(), data, ModifierAbort_))
    return ModifierAbort_.load() ? TReadBack::Aborted : TReadBack::NoAnswer;
  differences = ReadBackDifferences(data, expected);
  return differences ? TReadBack::Differs : TReadBack::Matches;
}

// Every chunk of every block is read back and compared.
void CQynSonar::CheckModifiersThread() {
  std::vector<CTalmiraFlashBlock> blocks;
  // The codes are matched by position. A check has no abort code of its own, so kCheckFailed
  // stands for both failure and abort.
  if (!ModifierBlocksFor({kCheckBuilding, kCheckBuildFailed, kCheckStart, kCheckFailed, kCheckFailed}, blocks)) return;
  const int count = int(blocks.size());
  const int tries = int(RetriesPerBlock()) + 1;
  for (int b = 0; b < count; ++b) {
    const CTalmiraFlashBlock &block = blocks[size_t(b)];
    const uint32_t chunks = (block.Length() + 1023) / 1024;
    int verified = 0;
    for (uint32_t k = 0; k < chunks; ++k) {
      const uint32_t address = block.Address + k * 1024;
      const auto chunk = FlashPiece(block.Data, size_t(k) * 1024);
      bool matched = false;
      for (int attempt = 1; attempt <= tries && !matched; ++attempt) {
        if (ModifierAbort_.load()) return Progress(kCheckFailed, attempt, verified, b, count);
        FlashDataEvent.Reset();
        int diff = 0;
        const TReadBack back = ReadBackChunk(address, chunk.data(), diff);
        if (back == TReadBack::Aborted) return Progress(kCheckFailed, attempt, verified, b, count);
        if (back != TReadBack::Matches) {
          Progress(back == TReadBack::NoAnswer ? kCheckNoAnswer : kBlockDiffers, attempt, verified, b, count, diff);
          continue;
        }
        ++verified;
        matched = true;
      }
      if (!matched) return Progress(kCheckFailed, tries, verified, b, count);
    }
    // Reported once per block, unlike programming, which reports every verified chunk.
    Progress(kBlockMatches, 0, verified, b, count);
  }
  Progress(kAllMatch, 0, 0, count, count);
}
