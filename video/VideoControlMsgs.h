#pragma once
// The video windows' messages: the frame mark written into the log for
// every recorded frame (type 83; a type-86 date-time message reads alike),
// and the video-control commands peers send (type 68) with their stream of
// world-update items.
//
// Frame mark, 19 bytes: the node header (length 19, stamp, source = the
// node, destination 255, type 83, sequence 0x80, node), then the frame
// number as a 32-bit little-endian value, bit 31 set for the second camera.
//
// Command: the header, a sub-type byte at 15 (1 load simulation, 2 back to
// video, 3 world update) and its payload from 16: the world name (1) or
// items of one tag byte and a fixed-size payload, ending at tag 0 (3).

#include "core/exchange/ConMsg.h"
#include "video/world/VideoWorld.h"

#include <cstdint>
#include <optional>
#include <string>

constexpr size_t kFrameMarkLen = 19;
constexpr size_t kFrameMarkOffNumber = 15;
constexpr uint32_t kSecondCameraBit = 0x80000000u;
constexpr size_t kVideoCmdOffSubType = 15;
constexpr size_t kVideoCmdOffPayload = 16;

enum TVideoCommand : uint8_t { vcLoadSimulation = 1, vcBackToVideo = 2, vcWorldUpdate = 3 };

// The frame mark of frame `number` (1 for the first frame of a file).
TConMsg MakeFrameMark(TNodes node, uint32_t number, bool secondCamera, TDateTime stamp);
// The frame number of a frame-mark or date-time message, bit 31 cleared;
// none when the message is too short to carry one.
std::optional<uint32_t> FrameMarkNumber(const TConMsg &msg);

// The payload bytes of each world-update tag (0..8).
constexpr size_t kWorldItemSizes[9] = {0, 40, 48, 12, 4, 8, 4, 13, 5};

// Applies the items of a world-update command to the world, in order; of
// the particle items only the last one counts. Items are read only within
// the message: the walk ends at tag 0, at a tag above 8 (whose size is
// unknown) and at an item cut by the message's end. Returns the number of
// items applied (skipped ones included).
int ApplyWorldUpdate(const TConMsg &msg, TVideoWorld &world);

// The world file a load command may name: a bare file name (no folder
// part, no "..", no control characters) inside the configured worlds
// folder. Empty when the name is refused or no folder is configured.
std::string ResolveWorldFile(const std::string &worldsFolder, const std::string &name);
