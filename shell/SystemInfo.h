#pragma once
// What the system information window shows about this computer, read from
// Qt and from /proc. Values the system does not give stay empty.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

struct TMemoryFigures {
  uint64_t totalKb = 0;
  uint64_t freeKb = 0;
};

struct TMemoryInfo {
  TMemoryFigures physical; // "free physical memory": available / total RAM
  TMemoryFigures virt;     // "free virtual memory": commit limit less what is committed
  TMemoryFigures page;     // "free page memory": swap
};

// Reads the memory figures from a /proc/meminfo text.
TMemoryInfo ParseMemInfo(const QString &text);
TMemoryInfo ReadMemoryInfo();

struct TDiskInfo {
  QString root, device, fileSystem;
  uint64_t totalKb = 0, freeKb = 0;
};

struct TSystemInfo {
  // "System"
  QString computerName, currentUser, processorType, operatingSystem, osVersion, osBuild;
  int processors = 0;
  // "Additional"
  int screenWidth = 0, screenHeight = 0, colorDepth = 0;
  QString defaultLanguage, timeZone, tempDirectory, programDirectory;
  int utcDifferenceMinutes = 0;
  // "Disks", "Network"
  std::vector<TDiskInfo> disks;
  QStringList network; // "name: address, ..." per interface
  // "Versions": program and library versions
  std::vector<std::pair<QString, QString>> versions;
  // "Fonts", "Printers", "Environment", "Locale"
  QStringList fonts, printers, environment;
  std::vector<std::pair<QString, QString>> locale;
};

// The keyboard page's bars count as the desktop settings do: the repeat
// delay in four steps of 250 ms from 250 ms ("short" to "long"), the repeat
// speed in 32 steps from about 2.5 to 30 repeats a second ("slow" to
// "fast"). The X server keeps milliseconds; these convert both ways, a
// value between steps going to the nearest.
int KeyboardDelayPosition(int delayMs);
int KeyboardDelayMs(int position);
int KeyboardSpeedPosition(int intervalMs);
int KeyboardRepeatIntervalMs(int position);

// Every value above as it is now.
TSystemInfo ReadSystemInfo();
// The processor's model name from a /proc/cpuinfo text; empty when absent.
QString ParseProcessorType(const QString &cpuinfo);
