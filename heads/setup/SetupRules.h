#pragma once
// What the setup and update windows check before they act on a head: the
// network rules for an instrument's address (this computer's subnets, the
// multibeam sonar's new address), the operator's new node address and board
// type, the version in a multibeam FPGA file's scrambled header, and which
// configuration file fits a unit.

#include "core/base/Bytes.h"
#include "core/exchange/ConMsg.h"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TRegistryCtrl;

// An address agrees with one of this computer's (platform::ActiveLocalAddresses)
// in every bit of the mask.
bool OnLocalSubnet(uint32_t address, uint32_t mask);
// A multibeam sonar's new address: its current one always; otherwise not the
// fixed sonar address 192.168.2.200, not a network (first octet 0), loopback
// or multicast address, no host 0 or 255, and none of this computer's.
bool TalmiraAddressValid(uint32_t address, uint32_t current);

// The node a head is renumbered to from the operator's text: text that is
// no number means the current node (renumbering to itself). Refused (none):
// 0, 255 and above, the system's fixed addresses (85-90 responders, 100-109
// multibeam sonars, 211-253 links and devices) and nodes in use.
std::optional<TNodes> NewNodeAddress(const QString &text, TNodes current, const std::function<bool(TNodes)> &inUse);
// A board type from the operator's text: a whole number 0..15, else none.
std::optional<uint8_t> NewBoardType(const QString &text);

// The key of scrambled multibeam firmware headers: the setting "System"
// "TalmiraFirmwareKey" when it holds 80 characters, else the environment's
// TALMIRA_TFB_KEY (as the library reads it), else the built-in default. It
// is never shown or logged.
std::string MultibeamFirmwareKey(TRegistryCtrl *store);
// The version word of a multibeam FPGA file's first 10 bytes (the first nine
// descrambled with the key, bytes 2 and 3 swapped); none for fewer than 10.
std::optional<uint16_t> MultibeamFpgaHeaderVersion(ByteSpan header, const std::string &key);
std::optional<uint16_t> MultibeamFpgaFileVersion(const std::string &path, const std::string &key);

// A configuration file's record fits a unit when the board types (byte 6)
// agree and, for board type 15, the head types (byte 46) too.
bool UserConfigFileFits(ByteSpan fileRecord, ByteSpan unitRecord);
// The unit's own values (the words at 202, 206 and 210) into the file's
// record before it is programmed.
void KeepUnitValues(MutableByteSpan fileRecord, ByteSpan unitRecord);
