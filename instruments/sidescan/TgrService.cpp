/*
 * Calls a C library found by name at run time, and answers kMissing where the library or an entry
 * point is absent. Bindings with the same name point to one shared TEntries in a process-wide
 * table, while each binding has its own call mutex. Initialize is the wrapper that loads the
 * library, so it has to come first: the others test Ready and do not load.
 */
#include "instruments/sidescan/TgrService.h"

#include <QLibrary>
#include <atomic>
#include <map>
#include <memory>

struct TTgrService::TEntries {
  using TInit = uint8_t (*)(int32_t, int32_t);
  using TClose = uint8_t (*)();
  using TSend = uint8_t (*)(const uint8_t *, int32_t, int32_t);
  using TSetWithScratch = uint8_t (*)(int32_t, int32_t *);
  // Kept after a failed load, so that the next Load tries the same object again.
  std::unique_ptr<QLibrary> Library;
  // Set once the entry points are written; they never change after.
  std::atomic<bool> Ready{false};
  TInit Initialize = nullptr;
  TClose Close = nullptr;
  TSend Send = nullptr;
  TSetWithScratch SetLinesPerInch = nullptr;
  TSetWithScratch SetGrayLevels = nullptr;
  // Looked up with the others, never called.
  QFunctionPointer SetContrast = nullptr, GetStatusMessage = nullptr, ServiceState = nullptr;
};

namespace {

std::mutex &LoadMutex() {
  static std::mutex m;
  return m;
}

} // namespace

TTgrService::TEntries *TTgrService::EntriesFor(const std::string &name) {
  // One entry (and at most one loaded library) per name, for the program's life.
  static std::map<std::string, std::unique_ptr<TEntries>> entries;
  std::lock_guard<std::mutex> lock(LoadMutex());
  // A new name inserts a null pointer, filled below. The entry is never erased, so the raw pointer
  // a binding keeps stays valid.
  std::unique_ptr<TEntries> &e = entries[name];
  if (!e) e = std::make_unique<TEntries>();
  return e.get();
}

// name_ is declared before entries_, so the moved-in name is complete when EntriesFor reads it.
TTgrService::TTgrService(std::string libraryName) : name_(std::move(libraryName)), entries_(EntriesFor(name_)) {}

TTgrService::~TTgrService() { Close(); }

bool TTgrService::Load() {
  // Pairs with the release store below: whoever sees true also sees the entry points written.
  if (entries_->Ready.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(LoadMutex());
  TEntries &e = *entries_;
  // Another thread may have finished loading while this one waited for the lock.
  if (e.Ready.load(std::memory_order_relaxed)) return true;
  if (!e.Library) e.Library = std::make_unique<QLibrary>(QString::fromStdString(name_));
  if (!e.Library->load()) return false;
  QLibrary &l = *e.Library;
  e.Initialize = reinterpret_cast<TEntries::TInit>(l.resolve("TGR_Initialize"));
  e.Close = reinterpret_cast<TEntries::TClose>(l.resolve("TGR_Close"));
  e.Send = reinterpret_cast<TEntries::TSend>(l.resolve("TGR_SendRasterToPrinter"));
  e.SetContrast = l.resolve("TGR_SetContrast");
  e.SetLinesPerInch = reinterpret_cast<TEntries::TSetWithScratch>(l.resolve("TGR_SetLinesPerInch"));
  e.SetGrayLevels = reinterpret_cast<TEntries::TSetWithScratch>(l.resolve("TGR_SetGrayLevels"));
  e.GetStatusMessage = l.resolve("TGR_GetStatusMessage");
  e.ServiceState = l.resolve("TGR_ServiceState");
  // A library without the three calls printing needs is as good as none.
  if (!(e.Initialize && e.Close && e.Send)) return false;
  e.Ready.store(true, std::memory_order_release);
  return true;
}

bool TTgrService::Loaded() const { return entries_->Ready.load(std::memory_order_acquire); }

uint8_t TTgrService::Initialize(int32_t a, int32_t b) {
  // Loading comes before mutex_ is taken, so the load lock and the call lock are never held
  // together.
  if (!Load()) return kMissing;
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_->Initialize(a, b);
}

uint8_t TTgrService::SendRasterToPrinter(const uint8_t *buf, int32_t length, int32_t c) {
  if (!Loaded()) return kMissing;
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_->Send(buf, length, c);
}

uint8_t TTgrService::Close() {
  if (!Loaded()) return kMissing;
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_->Close();
}

uint8_t TTgrService::SetGrayLevels(int32_t levels) {
  // Load succeeds without this entry point, so it needs its own test.
  if (!Loaded() || !entries_->SetGrayLevels) return kMissing;
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_->SetGrayLevels(levels, &scratch_);
}

uint8_t TTgrService::SetLinesPerInch(int32_t lines) {
  if (!Loaded() || !entries_->SetLinesPerInch) return kMissing;
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_->SetLinesPerInch(lines, &scratch_);
}
