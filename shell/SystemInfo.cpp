/*
 * Collects a snapshot of the computer from Qt, /proc, the account database and the SQLite library.
 * File access and parsing are kept apart: ReadMemoryInfo and ReadSystemInfo load a text and hand
 * it to ParseMemInfo or ParseProcessorType, which work on any string. A file that cannot be opened
 * reads as empty text, and the parsers turn that into zeros or an empty string. The functions at
 * the end convert key repeat times to slider positions and back; they keep no state and touch no
 * device.
 */
#include "shell/SystemInfo.h"

#include "core/base/Arith.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QNetworkInterface>
#include <QPrinterInfo>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTimeZone>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <pwd.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace {

// A file that cannot be opened and an empty one give the same empty result, so callers test for
// missing content and not for an error.
QString ReadTextFile(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return QString();
  return QString::fromUtf8(f.readAll());
}

// The first variable that is present decides, even if its value is empty; the account lookup runs
// only when none of the three exists.
QString UserName() {
  const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char *name : {"USER", "LOGNAME", "USERNAME"})
    if (env.contains(name)) return env.value(name);
  // Services and containers often start without those variables: the
  // account of the process still has a name.
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd *found = nullptr;
  // A return of 0 with found still null means that the user id has no account, so both are
  // checked. The name points into buffer and is copied into the result before buffer goes away.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return QString::fromLocal8Bit(found->pw_name);
  return QString();
}

// clang is tested first because it defines __GNUC__ too and would otherwise be reported as gcc.
QString Compiler() {
#if defined(__clang__)
  return QStringLiteral("clang %1.%2.%3").arg(__clang_major__).arg(__clang_minor__).arg(__clang_patchlevel__);
#elif defined(__GNUC__)
  return QStringLiteral("gcc %1.%2.%3").arg(__GNUC__).arg(__GNUC_MINOR__).arg(__GNUC_PATCHLEVEL__);
#else
  return QString();
#endif
}

QString YesNo(bool v) { return v ? QStringLiteral("yes") : QStringLiteral("no"); }

// The field names are fixed, and the first day of the week is named in English whatever l is. Any
// measurement system other than the metric one is given as Imperial.
std::vector<std::pair<QString, QString>> LocaleFields(const QLocale &l) {
  const QString shortDate = l.dateFormat(QLocale::ShortFormat);
  const QString shortTime = l.timeFormat(QLocale::ShortFormat);
  // The first character of a format that is no letter separates its parts.
  auto separator = [](const QString &format) {
    // The quote is skipped because it opens literal text inside a format. "yyyy-MM-dd" gives "-",
    // "HH:mm" gives ":", and a format of letters alone gives an empty string.
    for (QChar c : format)
      if (!c.isLetter() && c != QLatin1Char('\'')) return QString(c);
    return QString();
  };
  return {
      {QStringLiteral("AfternoonSymbol"), l.pmText()},
      {QStringLiteral("CalendarType"), QStringLiteral("Gregorian")},
      {QStringLiteral("CurrencySymbol"), l.currencySymbol()},
      {QStringLiteral("DateSeparator"), separator(shortDate)},
      {QStringLiteral("DecimalSeparator"), l.decimalPoint()},
      {QStringLiteral("FirstDayOfWeek"), QLocale(QLocale::English).dayName(int(l.firstDayOfWeek()))},
      {QStringLiteral("LongDateFormat"), l.dateFormat(QLocale::LongFormat)},
      {QStringLiteral("MeasureSystem"),
       l.measurementSystem() == QLocale::MetricSystem ? QStringLiteral("Metric") : QStringLiteral("Imperial")},
      {QStringLiteral("MorningSymbol"), l.amText()},
      {QStringLiteral("NegativeSign"), l.negativeSign()},
      {QStringLiteral("PositiveSign"), l.positiveSign()},
      {QStringLiteral("ShortDateFormat"), shortDate},
      {QStringLiteral("ShortTimeFormat"), shortTime},
      {QStringLiteral("ThousandSeparator"), l.groupSeparator()},
      {QStringLiteral("Time"), l.timeFormat(QLocale::LongFormat)},
      {QStringLiteral("TimeSeparator"), separator(shortTime)},
      {QStringLiteral("Zero"), l.zeroDigit()},
  };
}

} // namespace

// Lines may come in any order, and unknown keys are passed over. A figure whose line is absent or
// unreadable counts as 0.
TMemoryInfo ParseMemInfo(const QString &text) {
  uint64_t total = 0, available = 0, freeMem = 0, swapTotal = 0, swapFree = 0, commitLimit = 0, committed = 0;
  // Tells a missing MemAvailable, as on old kernels, from one that is really 0: only the missing
  // one falls back to MemFree.
  bool haveAvailable = false;
  for (const QString &line : text.split(QLatin1Char('\n'))) {
    const int colon = line.indexOf(QLatin1Char(':'));
    // Skips lines without a colon or with nothing before it, including the empty piece after the
    // last newline.
    if (colon <= 0) continue;
    const QString key = line.left(colon).trimmed();
    bool ok = false;
    // "MemTotal:   16384000 kB" leaves "16384000 kB" after trimming, and the first field is the
    // number. The unit is not looked at.
    const uint64_t kb = line.mid(colon + 1).trimmed().section(QLatin1Char(' '), 0, 0).toULongLong(&ok);
    if (!ok) continue;
    if (key == QLatin1String("MemTotal"))
      total = kb;
    else if (key == QLatin1String("MemFree"))
      freeMem = kb;
    else if (key == QLatin1String("MemAvailable")) {
      available = kb;
      haveAvailable = true;
    } else if (key == QLatin1String("SwapTotal"))
      swapTotal = kb;
    else if (key == QLatin1String("SwapFree"))
      swapFree = kb;
    else if (key == QLatin1String("CommitLimit"))
      commitLimit = kb;
    else if (key == QLatin1String("Committed_AS"))
      committed = kb;
  }
  TMemoryInfo m;
  // Free is capped at the total, so a bar cannot be more than full.
  m.physical = {total, std::min(total, haveAvailable ? available : freeMem)};
  // Committed memory can exceed the limit when the kernel overcommits, and the unsigned
  // subtraction would then wrap to a huge number. A limit of 8000 with 5000 committed leaves 3000;
  // with 9000 committed it leaves 0.
  m.virt = {commitLimit, committed < commitLimit ? commitLimit - committed : 0};
  m.page = {swapTotal, std::min(swapTotal, swapFree)};
  return m;
}

TMemoryInfo ReadMemoryInfo() { return ParseMemInfo(ReadTextFile(QStringLiteral("/proc/meminfo"))); }

// The file repeats its block for each processor, and the first match is enough. The key differs
// between architectures and is compared with case: the numeric "model" line of x86 must not pass
// for "Model".
QString ParseProcessorType(const QString &cpuinfo) {
  for (const QString &line : cpuinfo.split(QLatin1Char('\n'))) {
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0) continue;
    const QString key = line.left(colon).trimmed();
    if (key == QLatin1String("model name") || key == QLatin1String("Model") || key == QLatin1String("cpu model"))
      return line.mid(colon + 1).trimmed();
  }
  return QString();
}

TSystemInfo ReadSystemInfo() {
  TSystemInfo s;
  s.computerName = QSysInfo::machineHostName();
  s.currentUser = UserName();
  // The standard library returns 0 when it cannot tell the number.
  s.processors = int(std::thread::hardware_concurrency());
  s.processorType = ParseProcessorType(ReadTextFile(QStringLiteral("/proc/cpuinfo")));
  if (s.processorType.isEmpty()) s.processorType = QSysInfo::currentCpuArchitecture();
  s.operatingSystem = QSysInfo::prettyProductName();
  s.osVersion = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
  s.osBuild = ReadTextFile(QStringLiteral("/proc/sys/kernel/version")).trimmed();

  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    s.screenWidth = screen->size().width();
    s.screenHeight = screen->size().height();
    s.colorDepth = screen->depth();
  }
  s.defaultLanguage = QLocale::languageToString(QLocale::system().language()) + QStringLiteral(" (") +
                      QLocale::system().name() + QLatin1Char(')');
  const QDateTime now = QDateTime::currentDateTime();
  s.timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
  // The offset is in seconds and belongs to this moment, so daylight saving time is included: 7200
  // gives 120, and -12600 gives -210.
  s.utcDifferenceMinutes = now.offsetFromUtc() / 60;
  s.tempDirectory = QDir::toNativeSeparators(QDir::tempPath());
  s.programDirectory = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());

  for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
    // Leaves out volumes without a size, such as the kernel's pseudo file systems. It also keeps a
    // negative total away from the unsigned cast below.
    if (!v.isValid() || !v.isReady() || v.bytesTotal() <= 0) continue;
    s.disks.push_back({v.rootPath(), QString::fromUtf8(v.device()), QString::fromUtf8(v.fileSystemType()),
                       uint64_t(v.bytesTotal()) / 1024, uint64_t(v.bytesAvailable()) / 1024});
  }
  for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
    // An interface without addresses is still listed, with nothing after the last colon.
    QStringList addresses;
    for (const QNetworkAddressEntry &e : i.addressEntries()) addresses << e.ip().toString();
    s.network << QStringLiteral("%1 (%2, up: %3): %4")
                     .arg(i.humanReadableName(), i.hardwareAddress(),
                          YesNo(i.flags().testFlag(QNetworkInterface::IsUp)), addresses.join(QStringLiteral(", ")));
  }

  // qVersion() asks the library that is loaded, while QT_VERSION_STR was fixed at compile time, so
  // the two Qt rows can differ.
  s.versions = {
      {QStringLiteral("Drosna"), QCoreApplication::applicationVersion()},
      {QStringLiteral("Qt (run time)"), QString::fromLatin1(qVersion())},
      {QStringLiteral("Qt (built with)"), QStringLiteral(QT_VERSION_STR)},
      {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion())},
      {QStringLiteral("Compiler"), Compiler()},
      {QStringLiteral("Kernel"), QSysInfo::kernelVersion()},
  };

  s.fonts = QFontDatabase::families();
  s.printers = QPrinterInfo::availablePrinterNames();
  s.environment = QProcessEnvironment::systemEnvironment().toStringList();
  s.locale = LocaleFields(QLocale::system());
  return s;
}

namespace {

constexpr int kKeyDelayStepMs = 250;
constexpr int kKeyDelaySteps = 4;
constexpr int kKeySpeedSteps = 32;
constexpr double kKeySlowestRate = 2.5, kKeyFastestRate = 30.0; // repeats a second

double KeyRateAt(int position) {
  return kKeySlowestRate + position * (kKeyFastestRate - kKeySlowestRate) / (kKeySpeedSteps - 1);
}

} // namespace

// Position 0 stands for 250 ms, hence the minus one: 660 ms is 2.64 steps, rounds to 3 and gives
// position 2. Values beyond the bar go to its ends, so 0 ms gives 0 and 5000 ms gives 3.
int KeyboardDelayPosition(int delayMs) {
  return std::clamp(int(Round(double(delayMs) / kKeyDelayStepMs)) - 1, 0, kKeyDelaySteps - 1);
}

int KeyboardDelayMs(int position) { return (std::clamp(position, 0, kKeyDelaySteps - 1) + 1) * kKeyDelayStepMs; }

// An interval of zero or less counts as the fastest, which also avoids dividing by zero. 40 ms is
// 25 repeats a second, which lies at 25.4 and gives position 25.
int KeyboardSpeedPosition(int intervalMs) {
  if (intervalMs <= 0) return kKeySpeedSteps - 1;
  const double rate = 1000.0 / intervalMs;
  const double position = (rate - kKeySlowestRate) * (kKeySpeedSteps - 1) / (kKeyFastestRate - kKeySlowestRate);
  return std::clamp(int(Round(position)), 0, kKeySpeedSteps - 1);
}

// Even steps in rate make uneven steps in time: position 0 is 400 ms and position 1 is 295 ms, but
// 30 and 31 are 34 and 33 ms.
int KeyboardRepeatIntervalMs(int position) {
  return int(Round(1000.0 / KeyRateAt(std::clamp(position, 0, kKeySpeedSteps - 1))));
}
