#pragma once
// Registry tree transfer: whole key trees to and from registry-editor text
// ("Windows Registry Editor Version 5.00", or "REGEDIT4"), 8-bit or 16-bit
// little-endian after the bytes FF FE, with every value type, escaped names
// and strings, deleted keys ("[-...]") and deleted values ("=-").
//
// Importing always names the key under which it may write (TRegImportScope):
// a key line of another root, or outside that key, stops the import with
// status 5 (access denied), so a file cannot reach settings elsewhere in the
// tree. What was written before a failure stays; the import is one
// transaction, so a process killed half-way leaves none of it.
//
// Status codes are the original platform's system error codes: 0 success,
// 2 not found, 5 refused key, 6 a root without a name, 11 malformed text,
// 87 invalid parameter, others as the registry gives them. Everything here
// works on the program's registry (platform::DefaultRegistry()).

#include "platform/Registry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Raised by TRegFile::LoadFromFile with the system's message for the code;
// for text that cannot be parsed, also the line (1-based) where the parse
// failed and that line's text, so a caller can name them.
class EOSError : public std::runtime_error {
public:
  EOSError(int code, const std::string &message) : std::runtime_error(message), Code(code) {}
  int Code;
  int Line = 0; // 0: not a parse failure
  std::string LineText;
};

// Where a parse failed: the line (1-based, 0 when it did not fail) and the
// line's text.
struct TRegParseFailure {
  int Line = 0;
  std::string Text;
};

// The system's message text for a status code.
std::string SysErrorMessage(int code);

// A memory stream of registry text.
class TRegMemStream {
public:
  TRegMemStream() = default;
  ~TRegMemStream(); // also forgets the stream as begun
  TRegMemStream(const TRegMemStream &) = delete;
  TRegMemStream &operator=(const TRegMemStream &) = delete;

  size_t Size() const { return size_; }
  size_t Capacity() const { return capacity_; }
  size_t Position() const { return position_; }
  void SetPosition(size_t pos) { position_ = pos; }
  // Cuts or extends (with zeros) to the size; the position stays within it.
  void SetSize(size_t size);
  void Write(std::string_view bytes);
  size_t Read(void *buffer, size_t count);
  std::string_view Data() const { return std::string_view(buffer_.get(), size_); }

  // Imports the stream's own text (from its position), not check-only,
  // without a callback.
  int Import(platform::RegRoot root, const std::string &keyPath);

  // Files: 8-bit as held, or 16-bit little-endian after FF FE (the 8-bit
  // text read as Windows-1252). Raise std::runtime_error on failure.
  void SaveToFile(const std::string &fileName, bool wide = false) const;
  void LoadFromFile(const std::string &fileName);

private:
  void Grow(size_t needed);
  std::unique_ptr<char[]> buffer_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t position_ = 0;
};

// A chained hash table from names to objects, ignoring letter case. Adding a
// name that is present replaces its object and its stored spelling. The
// table starts with the given number of buckets and doubles them whenever
// the names outnumber the buckets, so lookups stay short however many names
// a file holds.
template <typename T> class TRegHash {
public:
  explicit TRegHash(uint32_t buckets) : buckets_(buckets ? buckets : 1) {}
  // The bucket of a name among that many buckets: a hash of every byte
  // (A..Z taken as a..z), spread over the whole 32 bits.
  static uint32_t Hash(std::string_view name, uint32_t buckets);
  void Add(std::string_view name, T *object);
  T *Find(std::string_view name) const;
  void Clear() {
    for (auto &b : buckets_) b.reset();
    count_ = 0;
  }
  size_t Count() const { return count_; }
  size_t BucketCount() const { return buckets_.size(); }

private:
  struct Entry {
    std::string name;
    T *object;
    std::unique_ptr<Entry> next;
  };
  void Grow();
  std::vector<std::unique_ptr<Entry>> buckets_;
  size_t count_ = 0;
};

// The key that an import may write: root and key path (the key itself and
// everything below it).
struct TRegImportScope {
  platform::RegRoot Root = platform::RegRoot::None;
  std::string KeyPath;
};

// Events reported by an import (and by a check-only parse).
enum TRegEventCode : int {
  reKeyOpened = 0,     // a key line named a key that exists
  reKeyCreated = 1,    // ... that did not exist (created, or would be)
  reKeyDeleted = 2,    // a key named in a deletion key line was deleted
  reValueSet = 3,      // a value was set (or would be)
  reValueDeleted = 4,  // a value was deleted
  reSubKeyDeleted = 5, // a sub-key below a deleted key was deleted
};

struct TRegEvent {
  platform::RegKey OpenKey = 0; // 0 in check-only mode
  std::string RootName;
  std::string KeyPath;
  std::string ValueName; // empty for the unnamed value
  const uint8_t *Data = nullptr;
  size_t DataSize = 0;
  uint32_t ValueType = 0;
};

// Answers true to go on receiving events; false stops further events of the
// parse (the parse itself goes on).
using TRegEventCallback = std::function<bool(int event, const TRegEvent &ev, void *user)>;

// Writes the header line once per stream: "REGEDIT4" with the flag, else
// "Windows Registry Editor Version 5.00". 87 without a stream.
int RegStreamBegin(TRegMemStream *stream, bool regedit4);
void RegStreamEnd(TRegMemStream *stream);
// Appends the key and its whole tree; on failure the stream is cut back to
// where it was. A stream not yet begun gets the version 5 header first.
int RegExportKeyToStream(TRegMemStream *stream, platform::RegRoot root, const std::string &keyPath);
// Parses the text from the stream's position to its end and applies it, or
// with checkOnly only reports what it would do (then a callback is needed,
// and the scope may be null). 87 without a stream, or without a scope when
// not check-only.
// With a failure record, a parse that fails says where.
int RegImportStream(TRegMemStream *stream, const TRegImportScope *scope, const TRegEventCallback &callback, void *user,
                    bool checkOnly, TRegParseFailure *failure = nullptr);
int RegImportFile(const std::string &fileName, const TRegImportScope *scope, const TRegEventCallback &callback,
                  void *user, bool checkOnly, TRegParseFailure *failure = nullptr);

// One value as version 5 text (name part, data part, CR LF), with "=-" for a
// deleted value.
void WriteRegValueText(std::string &out, std::string_view name, uint32_t type, bool deleted, std::string_view data);

// The seven root names of the text files, in table order; "" / None else.
std::string RootKeyNameOf(platform::RegRoot root);
platform::RegRoot RootKeyByName(std::string_view name);

// 16-bit little-endian text to 8-bit: code units below 256 are that byte,
// others their Windows-1252 byte or "?". Stops at the first zero unit when
// asked to.
std::string WideToAnsi(std::string_view utf16le, bool stopAtZero);

// One .reg file held in memory: its keys and values, sorted, applied in one
// pass.
class TRegKey;

class TRegValue {
public:
  std::string Name;
  TRegKey *Key = nullptr;
  std::string Data; // the stored bytes (a zero byte follows them in memory)
  uint32_t Type = 0;
  bool Deleted = false;
  size_t DataSize() const { return Data.size(); }
};

class TRegKey {
public:
  TRegKey(platform::RegRoot root, std::string path) : Path(std::move(path)), Root(root), values_(61) {}
  std::string Path; // below the root; empty for the root itself
  platform::RegRoot Root;
  bool Deleted = false;
  const std::vector<std::unique_ptr<TRegValue>> &Values() const { return list_; }
  // Replaces the data, size and type of the value of that name, or adds it.
  TRegValue *AddValue(std::string_view name, const uint8_t *data, size_t size, uint32_t type);
  TRegValue *FindValue(std::string_view name) const { return values_.Find(name); }
  // A key with an empty path is never marked deleted.
  void SetDeleted(bool deleted) { Deleted = deleted && !Path.empty(); }
  // Root name, then "\" and the path when there is one.
  std::string FullPath() const;

private:
  std::vector<std::unique_ptr<TRegValue>> list_;
  TRegHash<TRegValue> values_;
};

class TRegFile {
public:
  TRegFile();
  ~TRegFile();
  void Clear();
  // Reads the file check-only, collecting every key and value it names;
  // sorts the keys by full path, ignoring case. On failure the model is
  // cleared and EOSError raised.
  void LoadFromFile(const std::string &fileName);
  // "Windows Registry Editor Version 5.00", then every key and its values.
  void SaveToStream(TRegMemStream &stream) const;
  // Imports the model under the scope; 0 when the model holds no key.
  int Apply(const TRegImportScope &scope) const;
  TRegKey *FindKey(platform::RegRoot root, std::string_view path) const;
  TRegKey *FindOrAddKey(platform::RegRoot root, std::string_view path);
  const std::vector<std::unique_ptr<TRegKey>> &Keys() const { return keys_; }

private:
  TRegHash<TRegKey> &HashOf(platform::RegRoot root) const;
  std::vector<std::unique_ptr<TRegKey>> keys_;
  std::vector<std::unique_ptr<TRegHash<TRegKey>>> hashes_;
};

// ---------------------------------------------------------------------------

template <typename T> uint32_t TRegHash<T>::Hash(std::string_view name, uint32_t buckets) {
  // FNV-1a, then a final mix so that names differing only in their last
  // characters spread over every bucket.
  uint32_t h = 2166136261u;
  for (char ch : name) {
    uint32_t c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') c += 32;
    h = (h ^ c) * 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h % (buckets ? buckets : 1);
}

template <typename T> void TRegHash<T>::Grow() {
  std::vector<std::unique_ptr<Entry>> grown(buckets_.size() * 2);
  for (auto &head : buckets_)
    while (head) {
      std::unique_ptr<Entry> e = std::move(head);
      head = std::move(e->next);
      auto &to = grown[Hash(e->name, uint32_t(grown.size()))];
      e->next = std::move(to);
      to = std::move(e);
    }
  buckets_ = std::move(grown);
}

template <typename T> void TRegHash<T>::Add(std::string_view name, T *object) {
  auto *head = &buckets_[Hash(name, uint32_t(buckets_.size()))];
  for (Entry *e = head->get(); e; e = e->next.get())
    if (platform::SameName(e->name, name)) {
      e->name = std::string(name);
      e->object = object;
      return;
    }
  if (count_ >= buckets_.size() && buckets_.size() < (size_t(1) << 31)) {
    Grow();
    head = &buckets_[Hash(name, uint32_t(buckets_.size()))];
  }
  // A new name goes to the head of its bucket.
  *head = std::make_unique<Entry>(Entry{std::string(name), object, std::move(*head)});
  ++count_;
}

template <typename T> T *TRegHash<T>::Find(std::string_view name) const {
  for (Entry *e = buckets_[Hash(name, uint32_t(buckets_.size()))].get(); e; e = e->next.get())
    if (platform::SameName(e->name, name)) return e->object;
  return nullptr;
}
