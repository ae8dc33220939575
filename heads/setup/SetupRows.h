#pragma once
// The rows of the setup and update windows: what state a node is in (its
// firmware, FPGA and network address in order or not) and the texts of its
// identity cells, from the programming node's records of it.

#include "core/exchange/ConMsg.h"
#include "heads/setup/TalmiraStatus.h"

#include <QColor>
#include <QString>
#include <cstdint>
#include <string>

class TConSetup;

enum TNodeRowState : uint8_t {
  nrsUnknown,
  nrsUpdate,
  nrsOK,
  nrsTimeout,
  nrsUpdateFpga,
  nrsUpdateDaughterFpga,
  nrsChangeIpAddr,
};

const char *NodeRowStateText(TNodeRowState state);
QColor NodeRowStateColour(TNodeRowState state);
// Rows of unknown and silent nodes take no action.
inline bool NodeRowReadOnly(TNodeRowState state) { return state == nrsUnknown || state == nrsTimeout; }

// The state by the node's records: configured, firmware, FPGA and daughter
// FPGA against their files (timed out first).
TNodeRowState NodeRowState(TConSetup &setup, TNodes n, bool timedOut);

// The setup window's network step, for a configured node that answers:
// heads of types 39, 40 and 44 (and unconfigured heads) whose alive carried
// an address off this computer's subnets, and multibeam sonars whose status
// address is off this computer's subnets, want a new address; a multibeam
// sonar whose FPGA files differ from its status's versions wants its FPGA.
// address: the alive's address (first octet most significant) or 0.
TNodeRowState NetworkRowState(TConSetup &setup, TNodes n, TNodeRowState state, uint32_t address,
                              const TTalmiraStatusTable &status, const std::string &firmwareKey);

// "CPU ID": "S%d F%d[%2x]" with the FPGA version (and " D%d[%2x]" for a
// navigation hub's daughter board when hubVariant), else "S%d" for board
// types 15 and 1, else the whole first version word in hex.
QString CpuIdText(TConSetup &setup, TNodes n, bool hubVariant);
