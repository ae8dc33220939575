/*
 * Turns registry keys into registry-editor text and back. Export walks a key tree depth first into
 * a string and writes it to a memory stream only once the whole tree was read. Import cuts the
 * text down to one 8-bit view, then runs a state machine over it that changes the registry inside
 * a transaction or, in check-only mode, only reports events. The in-memory file model is filled
 * from those check-only events and is applied by writing itself out as text and importing that, so
 * scope checks and parsing rules live in one place. Stream positions matter throughout: writing
 * leaves the position at the end, and an import reads from the position onwards.
 */
#include "core/settings/RegTransfer.h"

#include "core/base/Text.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <new>

using platform::RegKey;
using platform::RegRoot;

namespace {

// The status codes returned by name below; SysErrorMessage has a text for each of them.
constexpr int kErrNotFound = 2;
constexpr int kErrAccessDenied = 5;
constexpr int kErrInvalidHandle = 6;
constexpr int kErrBadFormat = 11;
constexpr int kErrInvalidParameter = 87;

// Indexed by the numeric value of RegRoot, so the order here must match both that enumeration and
// the roots array in RootNameHash.
const char *const kRootNames[platform::kRegRootCount] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

// The root-name table as a hash, built once.
const TRegHash<const RegRoot> &RootNameHash() {
  // Static because the hash keeps pointers to these elements, not copies of them.
  static const RegRoot roots[platform::kRegRootCount] = {
      RegRoot::ClassesRoot,     RegRoot::CurrentUser,   RegRoot::LocalMachine, RegRoot::Users,
      RegRoot::PerformanceData, RegRoot::CurrentConfig, RegRoot::DynData};
  static const TRegHash<const RegRoot> hash = [] {
    TRegHash<const RegRoot> h(23);
    for (int i = 0; i < platform::kRegRootCount; ++i) h.Add(kRootNames[i], &roots[i]);
    return h;
  }();
  return hash;
}

// Streams that have their header.
std::vector<const TRegMemStream *> &BegunStreams() {
  // Streams are known by address. The stream's destructor removes its entry; otherwise a later
  // stream at the same address would count as begun and get no header.
  static std::vector<const TRegMemStream *> list;
  return list;
}

bool IsBegun(const TRegMemStream *s) {
  const auto &l = BegunStreams();
  return std::find(l.begin(), l.end(), s) != l.end();
}

const char kLowerHex[] = "0123456789abcdef";

// Gives -1 for anything that is no hex digit. That includes the zero character Parser::At returns
// past the end, so digit loops stop there without a bounds check.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

std::string SysErrorMessage(int code) {
  switch (code) {
  case 0:
    return "The operation completed successfully.";
  case 2:
    return "The system cannot find the file specified.";
  case 3:
    return "The system cannot find the path specified.";
  case 5:
    return "Access is denied.";
  case 6:
    return "The handle is invalid.";
  case 11:
    return "An attempt was made to load a program with an incorrect format.";
  case 30:
    return "The system cannot read from the specified device.";
  case 87:
    return "The parameter is incorrect.";
  case 112:
    return "There is not enough space on the disk.";
  case 170:
    return "The requested resource is in use.";
  case 1009:
    return "The configuration registry database is corrupt.";
  case 1016:
    return "An I/O operation initiated by the registry failed unrecoverably.";
  case 1018:
    return "Illegal operation attempted on a registry key that has been marked for deletion.";
  // An unlisted code still gives a usable text: 1234 becomes "System Error.  Code: 1234."
  default:
    return "System Error.  Code: " + std::to_string(code) + ".";
  }
}

// A root outside the table gives an empty name, which RegExportKeyToStream takes as its sign to
// refuse the root.
std::string RootKeyNameOf(RegRoot root) {
  const int i = int(root);
  return (i >= 0 && i < platform::kRegRootCount) ? kRootNames[i] : "";
}

// Knows only the full names of the table; a short form such as "HKCU" gives None, and a key line
// using it fails as malformed.
RegRoot RootKeyByName(std::string_view name) {
  const RegRoot *r = RootNameHash().Find(name);
  return r ? *r : RegRoot::None;
}

std::string WideToAnsi(std::string_view utf16le, bool stopAtZero) {
  std::string out;
  out.reserve(utf16le.size() / 2);
  // Takes two bytes at a time, low byte first; an odd last byte is dropped.
  for (size_t i = 0; i + 1 < utf16le.size(); i += 2) {
    const char16_t u = char16_t(uint8_t(utf16le[i]) | (uint8_t(utf16le[i + 1]) << 8));
    if (u == 0 && stopAtZero) break;
    // Units below 256 pass unchanged, also 0x80 to 0x9F where Windows-1252 differs from Unicode.
    // This makes the function the exact inverse of the widening in WriteRegValueText, which puts a
    // zero after each byte.
    if (u < 0x100)
      out += char(u);
    else if (u >= 0xD800 && u <= 0xDBFF) {
      out += '?'; // a pair outside the 16-bit plane: one character
      // Skips the second half of the surrogate pair, on top of the loop's own step, so that the
      // pair gives one "?" and not two.
      i += 2;
    } else
      out += ToCp1252(QString(QChar(u)));
  }
  return out;
}

// ---------------------------------------------------------------------------
// TRegMemStream

TRegMemStream::~TRegMemStream() { RegStreamEnd(this); }

// Leaves room to spare so that many small writes do not copy the buffer each time: a need of 100
// bytes allocates 65635, a need of 100000 allocates 125000. The new block is allocated before any
// member changes, so a failed allocation leaves the stream as it was. Views from Data() no longer
// hold once the buffer is replaced.
void TRegMemStream::Grow(size_t needed) {
  if (needed <= capacity_) return;
  const size_t target = needed <= 65535 ? needed + 65535 : needed + needed / 4;
  try {
    auto fresh = std::make_unique<char[]>(target);
    if (size_) std::memcpy(fresh.get(), buffer_.get(), size_);
    buffer_ = std::move(fresh);
    capacity_ = target;
  } catch (const std::bad_alloc &) {
    throw std::runtime_error("Out of memory while expanding memory stream");
  }
}

void TRegMemStream::SetSize(size_t size) {
  Grow(size);
  if (size > size_) std::memset(buffer_.get() + size_, 0, size - size_);
  size_ = size;
  position_ = std::min(position_, size_);
}

void TRegMemStream::Write(std::string_view bytes) {
  if (bytes.empty()) return;
  const size_t end = position_ + bytes.size();
  Grow(end);
  // The position may have been set past the end; the gap is filled with zeros so that no
  // uninitialised bytes become part of the text.
  if (position_ > size_) std::memset(buffer_.get() + size_, 0, position_ - size_);
  std::memcpy(buffer_.get() + position_, bytes.data(), bytes.size());
  position_ = end;
  size_ = std::max(size_, end);
}

size_t TRegMemStream::Read(void *buffer, size_t count) {
  // A position at or past the end reads nothing; the subtraction is made only when it cannot wrap
  // below zero.
  const size_t n = position_ < size_ ? std::min(count, size_ - position_) : 0;
  if (n) std::memcpy(buffer, buffer_.get() + position_, n);
  position_ += n;
  return n;
}

int TRegMemStream::Import(RegRoot root, const std::string &keyPath) {
  const TRegImportScope scope{root, keyPath};
  return RegImportStream(this, &scope, nullptr, nullptr, false);
}

void TRegMemStream::SaveToFile(const std::string &fileName, bool wide) const {
  std::string bytes;
  if (wide) {
    const QString text = FromCp1252(Data());
    // The byte order mark FF FE, by which RegImportStream recognises 16-bit text; each unit then
    // follows low byte first.
    bytes = "\xFF\xFE";
    for (QChar c : text) {
      bytes += char(c.unicode() & 0xFF);
      bytes += char(c.unicode() >> 8);
    }
  }
  const std::string_view out = wide ? std::string_view(bytes) : Data();
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
  // write keeps the earlier file.
  QSaveFile f(QString::fromStdString(fileName));
  if (!f.open(QIODevice::WriteOnly) || f.write(out.data(), qint64(out.size())) != qint64(out.size()) || !f.commit())
    throw std::runtime_error("Cannot write " + fileName + ": " + f.errorString().toStdString());
}

void TRegMemStream::LoadFromFile(const std::string &fileName) {
  QFile f(QString::fromStdString(fileName));
  if (!f.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot open " + fileName + ": " + f.errorString().toStdString());
  const QByteArray bytes = f.readAll();
  SetSize(0);
  position_ = 0;
  Write(std::string_view(bytes.constData(), size_t(bytes.size())));
  // Back to the start, as Write leaves the position at the end and an import from there would find
  // no text.
  position_ = 0;
}

// ---------------------------------------------------------------------------
// Writing

int RegStreamBegin(TRegMemStream *stream, bool regedit4) {
  if (!stream) return kErrInvalidParameter;
  // A second call writes nothing, even with the other flag: the first call decides the header.
  // This lets several exports follow one another in one stream.
  if (IsBegun(stream)) return 0;
  stream->Write(regedit4 ? "REGEDIT4\r\n" : "Windows Registry Editor Version 5.00\r\n");
  BegunStreams().push_back(stream);
  return 0;
}

void RegStreamEnd(TRegMemStream *stream) {
  auto &l = BegunStreams();
  l.erase(std::remove(l.begin(), l.end(), stream), l.end());
}

namespace {

// Puts a backslash before quotes and backslashes, which Parser::ReadQuoted takes off again: C:\a
// becomes C:\\a.
std::string Escaped(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Hexadecimal bytes, wrapped with "\" once a line passes 76 characters.
void AppendHexBytes(std::string &out, std::string_view data, size_t lineSoFar) {
  for (size_t i = 0; i < data.size(); ++i) {
    const uint8_t b = uint8_t(data[i]);
    out += kLowerHex[b >> 4];
    out += kLowerHex[b & 15];
    lineSoFar += 2;
    // No comma after the last byte. Empty data never enters the loop and gives just the line end.
    if (i + 1 == data.size()) break;
    out += ',';
    ++lineSoFar;
    // The continuation line starts with two blanks, hence the count of 2. Each byte with its comma
    // adds 3, so a full continuation line holds 25 bytes: 2 + 25 * 3 = 77, the first count above
    // 76.
    if (lineSoFar > 76) {
      out += "\\\r\n  ";
      lineSoFar = 2;
    }
  }
  out += "\r\n";
}

} // namespace

// One value line (or lines) of version 5 text.
void WriteRegValueText(std::string &out, std::string_view name, uint32_t type, bool deleted, std::string_view data) {
  // The name part counts towards the width of the first hex line, so its start is remembered here.
  const size_t lineStart = out.size();
  if (name.empty()) {
    // A deleted unnamed value keeps its "-", or reading the text back would
    // set the value instead of deleting it.
    out += deleted ? "@=-" : "@=";
  } else {
    out += '"';
    out += Escaped(name);
    out += "\"=";
    // The data part still follows the "-", giving for example "a"=-"" for a string. The parser
    // reads the type and data as usual, and Parser::Apply then deletes the value instead of
    // setting it.
    if (deleted) out += '-';
  }
  switch (type) {
  case platform::regString:
    if (data.empty()) {
      out += "\"\"\r\n";
    } else {
      // The stored string normally ends with a zero byte; the text stops before the first one, and
      // the parser adds it again.
      const size_t z = data.find('\0');
      out += '"';
      out += Escaped(data.substr(0, z));
      out += "\"\r\n";
    }
    return;
  case platform::regExpandString:
  case platform::regMultiString: {
    out += type == platform::regExpandString ? "hex(2):" : "hex(7):";
    std::string wide;
    wide.reserve(data.size() * 2);
    // The text form holds 16-bit characters, the registry data 8-bit ones. Each byte is widened
    // with a zero, terminators included: "A" with its zero byte becomes 41,00,00,00.
    for (char c : data) {
      wide += c;
      wide += '\0';
    }
    AppendHexBytes(out, wide, out.size() - lineStart);
    return;
  }
  case platform::regBinary:
    out += "hex:";
    AppendHexBytes(out, data, out.size() - lineStart);
    return;
  case platform::regDWord: {
    uint32_t v = 0;
    // The bytes are stored lowest first and missing ones count as zero: 10 00 00 00 is written as
    // dword:00000010, and a lone byte 10 gives the same.
    for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= uint32_t(uint8_t(data[i])) << (8 * i);
    out += "dword:";
    for (int shift = 28; shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 15];
    out += "\r\n";
    return;
  }
  default: {
    out += "hex(";
    std::string digits;
    uint32_t t = type;
    // Builds the type in hex from its lowest digit up, without leading zeros: type 11 gives
    // hex(b). The loop runs at least once, so type 0 gives hex(0) and not empty brackets.
    do {
      digits.insert(digits.begin(), kLowerHex[t & 15]);
      t >>= 4;
    } while (t);
    out += digits + "):";
    AppendHexBytes(out, data, out.size() - lineStart);
  }
  }
}

namespace {

// Writes a key's section before those of its sub-keys, so a key's values stand directly under its
// own line. A failure at any depth ends the whole walk; the half-built text is then left for the
// caller to discard.
int ExportKey(std::string &out, platform::Registry &reg, RegKey key, const std::string &fullPath) {
  out += "\r\n[" + fullPath + "]\r\n";
  for (const auto &v : reg.Values(key)) WriteRegValueText(out, v.name, v.type, false, v.data);
  for (const auto &name : reg.SubKeyNames(key)) {
    const RegKey sub = reg.OpenKey(key, name);
    if (!sub) return kErrNotFound; // went away meanwhile
    const int rc = ExportKey(out, reg, sub, fullPath + "\\" + name);
    if (rc) return rc;
  }
  return 0;
}

} // namespace

int RegExportKeyToStream(TRegMemStream *stream, RegRoot root, const std::string &keyPath) {
  if (!stream) return kErrInvalidParameter;
  const std::string rootName = RootKeyNameOf(root);
  // The argument and key checks come before RegStreamBegin, so a refused export does not even add
  // the header.
  if (rootName.empty()) return kErrInvalidHandle;
  auto reg = platform::DefaultRegistry();
  const RegKey key = reg->OpenKey(root, keyPath);
  if (!key) return kErrNotFound;
  RegStreamBegin(stream, false);
  std::string path;
  // Rebuilds the path from its parts with single backslashes between them, so that the key lines
  // do not depend on how the caller spelled the separators.
  for (auto part : platform::SplitKeyPath(keyPath)) {
    if (!path.empty()) path += '\\';
    path += part;
  }
  // Taken after the header, so the header stays in the stream when the tree cannot be exported.
  const size_t mark = stream->Position();
  std::string text;
  const int rc = ExportKey(text, *reg, key, path.empty() ? rootName : rootName + "\\" + path);
  if (rc) {
    stream->SetSize(mark);
    return rc;
  }
  stream->Write(text);
  return 0;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Holds the state of one parse. It keeps a view of the text and a reference to the callback, so
// both must outlive it; RegImportStream sees to that by using it as a local object. Each state's
// method returns the next state and leaves pos_ where that state expects it.
class Parser {
public:
  Parser(std::string_view text, const TRegImportScope *scope, const TRegEventCallback &callback, void *user,
         bool checkOnly)
      : t_(text), scope_(scope), callback_(callback), user_(user), checkOnly_(checkOnly),
        reg_(platform::DefaultRegistry()) {}

  int Run();
  // Where the first failure was: its line (1-based) and that line's text.
  void Failure(TRegParseFailure &out) const {
    if (!error_) return;
    size_t start = failPos_;
    while (start > 0 && t_[start - 1] != '\n' && t_[start - 1] != '\r') --start;
    // Lines end with LF (CR LF), or with CR alone in a file that has no LF.
    const char end = t_.find('\n') == std::string_view::npos ? '\r' : '\n';
    out.Line = 1 + int(std::count(t_.begin(), t_.begin() + std::ptrdiff_t(start), end));
    out.Text = std::string(t_.substr(start, LineEnd(start) - start));
  }

private:
  enum State {
    sSeekKey = 0,
    sKeyLine = 1,
    sNextLine = 2,
    sUnnamed = 3,
    sQuotedName = 4,
    sValueType = 5,
    sString = 6,
    sDword = 7,
    sHex = 8,
    sHexExpand = 9,
    sHexMulti = 10,
    sHexTyped = 11,
    sDeleteValue = 12,
    sEnd = 13,
    sError = 14,
  };

  // Looking past the end gives a zero character, so the methods can look ahead without checking
  // the length. Code that skips characters must still test AtEnd, or it would run on for ever.
  char At(size_t p) const { return p < t_.size() ? t_[p] : '\0'; }
  bool AtEnd() const { return pos_ >= t_.size(); }
  size_t LineEnd(size_t from) const {
    size_t p = from;
    while (p < t_.size() && t_[p] != '\n' && t_[p] != '\r') ++p;
    return p;
  }
  void ToNextLine() {
    const size_t lf = t_.find('\n', pos_);
    pos_ = lf == std::string_view::npos ? t_.size() : lf + 1;
  }
  // Records only the first error, with the position clamped to the text so that Failure can walk
  // back from it. Returns the error state, so callers can write "return Fail(code)".
  int Fail(int code) {
    if (!error_) {
      error_ = code;
      failPos_ = std::min(pos_, t_.size());
    }
    return sError;
  }
  // On to the value's "=", which must stand on the name's line.
  int ToEquals() {
    // The search is cut at the line end; otherwise a name without "=" would take the one of a
    // later line. Whatever stands between the name and "=" is ignored.
    const size_t eq = t_.substr(0, LineEnd(pos_)).find('=', pos_);
    if (eq == std::string_view::npos) return Fail(kErrBadFormat);
    pos_ = eq;
    return sValueType;
  }
  // Sends one event built from the current key and value names. Data points into the caller's
  // string and is valid only during the callback, so a receiver must copy the bytes, as
  // TRegKey::AddValue does. Once the callback answers false, eventsOn_ stays false for the rest of
  // the parse.
  void Emit(int code, const std::string &data = std::string(), uint32_t type = 0) {
    if (!callback_ || !eventsOn_) return;
    TRegEvent ev;
    ev.OpenKey = key_;
    ev.RootName = rootName_;
    ev.KeyPath = keyPath_;
    ev.ValueName = valueName_;
    ev.Data = reinterpret_cast<const uint8_t *>(data.data());
    ev.DataSize = data.size();
    ev.ValueType = type;
    eventsOn_ = callback_(code, ev, user_);
  }
  bool InScope(RegRoot root, const std::string &path) const {
    // A parse without a scope accepts every key; RegImportStream allows that only in check-only
    // mode, where nothing is written.
    if (!scope_) return true;
    return root == scope_->Root && platform::KeyPathWithin(path, scope_->KeyPath);
  }

  int KeyLine();
  int DeleteTree(RegKey key, const std::string &path, int depth);
  int ReadQuoted(std::string &out);
  int ValueType();
  int Hex(int state);
  int Apply(uint32_t type, const std::string &data);
  int DeleteValue();

  std::string_view t_;
  size_t pos_ = 0;
  const TRegImportScope *scope_;
  const TRegEventCallback &callback_;
  void *user_;
  bool checkOnly_;
  // Used twice: KeyLine sets it for a "[-" line, and ValueType resets it for each value and sets
  // it for "=-".
  bool minus_ = false;
  bool eventsOn_ = true;
  std::shared_ptr<platform::Registry> reg_;
  RegRoot root_ = RegRoot::None;
  std::string rootName_, keyPath_, valueName_;
  RegKey key_ = 0;        // the key open for writing (0 in check-only mode)
  bool keyKnown_ = false; // a key line is in force (values go to it)
  int error_ = 0;
  size_t failPos_ = 0;
};

// Runs the states until the end or an error. The header line is not checked: it is passed over
// like any other line that does not begin with "[". After the first key line, lines that begin
// with neither a quote, "@" nor "[" are skipped, which covers blank lines and comments.
int Parser::Run() {
  int state = sSeekKey;
  for (;;) {
    switch (state) {
    case sSeekKey:
      while (!AtEnd() && t_[pos_] != '[') ToNextLine();
      state = AtEnd() ? sEnd : sKeyLine;
      break;
    case sKeyLine:
      state = KeyLine();
      break;
    case sNextLine:
      for (;;) {
        // Moves on first, so every state that leads here must leave pos_ on the line it has
        // finished with, not at the start of the next one, which would be skipped.
        ToNextLine();
        if (AtEnd()) {
          state = sEnd;
          break;
        }
        const char c = t_[pos_];
        if (c == '"')
          state = sQuotedName;
        else if (c == '@')
          state = sUnnamed;
        else if (c == '[')
          state = sKeyLine;
        else
          continue;
        break;
      }
      break;
    case sUnnamed:
      valueName_.clear();
      state = ToEquals();
      break;
    case sQuotedName: {
      std::string name;
      if (ReadQuoted(name) != 0) {
        state = Fail(kErrBadFormat);
        break;
      }
      valueName_ = name;
      state = ToEquals();
      break;
    }
    case sValueType:
      state = ValueType();
      break;
    case sString: {
      std::string text;
      if (ReadQuoted(text) != 0) {
        state = Fail(kErrBadFormat);
        break;
      }
      // The stored form of a string includes its terminating zero.
      text.push_back('\0');
      state = Apply(platform::regString, text);
      break;
    }
    case sDword: {
      uint64_t v = 0;
      int digits = 0;
      int d;
      while ((d = HexValue(At(pos_))) >= 0) {
        v = v * 16 + uint64_t(d);
        ++pos_;
        // Stops at the ninth digit, which is enough to refuse the number and keeps v far from
        // overflowing its 64 bits. Fewer than eight digits are accepted: dword:10 is 16.
        if (++digits > 8) break;
      }
      if (digits == 0 || digits > 8) {
        state = Fail(kErrBadFormat);
        break;
      }
      std::string data(4, '\0');
      // Stored lowest byte first whatever the machine's own order, as WriteRegValueText reads it
      // back.
      for (int i = 0; i < 4; ++i) data[size_t(i)] = char((v >> (8 * i)) & 0xFF);
      state = Apply(platform::regDWord, data);
      break;
    }
    case sHex:
    case sHexExpand:
    case sHexMulti:
    case sHexTyped:
      state = Hex(state);
      break;
    case sDeleteValue:
      state = DeleteValue();
      break;
    case sEnd:
      return 0;
    case sError:
      return error_ ? error_ : kErrBadFormat;
    default:
      return kErrBadFormat;
    }
  }
}

// The quoted text at pos_ (which holds the opening quote); a backslash takes
// the next character as it is. Leaves pos_ after the closing quote.
int Parser::ReadQuoted(std::string &out) {
  // A quoted text may run over several lines, since line ends are copied like other characters.
  // Without a closing quote pos_ does not move, so the failure names the line on which the quote
  // opened.
  size_t p = pos_ + 1;
  while (p < t_.size()) {
    const char c = t_[p];
    if (c == '"') {
      pos_ = p + 1;
      return 0;
    }
    if (c == '\\' && p + 1 < t_.size()) ++p;
    out += t_[p++];
  }
  return kErrBadFormat;
}

// Reads "[root\path]" or "[-root\path]" and makes that key the current one. The old key is
// forgotten first, so no later value can reach it. The root name and scope are checked before the
// registry is touched. pos_ stays on the key line, both for the failure report and because the
// next state steps over that line itself.
int Parser::KeyLine() {
  minus_ = false;
  rootName_.clear();
  keyPath_.clear();
  valueName_.clear();
  key_ = 0;
  keyKnown_ = false;
  const size_t end = LineEnd(pos_);
  size_t p = pos_ + 1;
  if (At(p) == '-' && p < end) {
    minus_ = true;
    ++p;
  }
  const size_t stop = t_.find_first_of("\\]", p);
  if (stop == std::string_view::npos || stop >= end) return Fail(kErrBadFormat);
  rootName_ = std::string(t_.substr(p, stop - p));
  if (t_[stop] == '\\') {
    // Takes the last "]" of the line, so a key name may contain one: [HKEY_USERS\a]b] gives the
    // path a]b. Text after that bracket is ignored.
    const size_t close = t_.rfind(']', end - 1);
    if (close == std::string_view::npos || close <= stop) return Fail(kErrBadFormat);
    keyPath_ = std::string(t_.substr(stop + 1, close - stop - 1));
  }
  root_ = RootKeyByName(rootName_);
  // A deletion line must name a path, so a whole root can never be deleted.
  if (root_ == RegRoot::None || (minus_ && keyPath_.empty())) return Fail(kErrBadFormat);
  if (!InScope(root_, keyPath_)) return Fail(kErrAccessDenied);
  const RegKey rootKey = reg_->RootKey(root_);
  if (!minus_) {
    if (keyPath_.empty()) {
      if (!checkOnly_) key_ = rootKey;
      keyKnown_ = true;
      Emit(reKeyOpened);
    } else if (checkOnly_) {
      keyKnown_ = true;
      // Nothing is created in check-only mode, so the event is chosen by whether the registry
      // holds the key now; a missing key named twice is reported as created both times.
      Emit(reg_->OpenKey(rootKey, keyPath_) ? reKeyOpened : reKeyCreated);
    } else {
      bool created = false;
      RegKey k = 0;
      const int rc = reg_->CreateKey(rootKey, keyPath_, k, &created);
      if (rc != platform::regOk) return Fail(rc);
      key_ = k;
      keyKnown_ = true;
      Emit(created ? reKeyCreated : reKeyOpened);
    }
    return sNextLine;
  }
  // A key that is already absent is no error: there is nothing to delete and no event is sent.
  const RegKey target = reg_->OpenKey(rootKey, keyPath_);
  if (target) {
    const int rc = DeleteTree(target, keyPath_, 0);
    if (rc) return Fail(rc);
  }
  if (checkOnly_) {
    // The value lines of a key that would be deleted are still reported.
    keyKnown_ = target != 0;
    return sNextLine;
  }
  // The value lines of a deleted key are skipped.
  ToNextLine();
  // The step to the next line is needed first: sSeekKey stops at a "[" at pos_, so without it this
  // same line would be read again and again.
  return sSeekKey;
}

// Goes through the sub-keys before the key itself, so that each gets its own event and the deepest
// come first; the key named in the text comes last, at depth 0. In check-only mode the same walk
// sends the events without deleting.
int Parser::DeleteTree(RegKey key, const std::string &path, int depth) {
  for (const auto &name : reg_->SubKeyNames(key)) {
    const RegKey sub = reg_->OpenKey(key, name);
    if (!sub) continue;
    const int rc = DeleteTree(sub, path + "\\" + name, depth + 1);
    if (rc) return rc;
  }
  if (!checkOnly_) {
    const int rc = reg_->DeleteTree(key);
    // A key that has vanished in the meantime counts as deleted.
    if (rc != platform::regOk && rc != platform::regNotFound) return rc;
  }
  const std::string saved = keyPath_;
  // Emit reports keyPath_, so the path of the deleted key is put there for the event and the
  // current one restored afterwards.
  keyPath_ = path;
  Emit(depth == 0 ? reKeyDeleted : reSubKeyDeleted);
  keyPath_ = saved;
  return 0;
}

int Parser::ValueType() {
  minus_ = false;
  ++pos_; // the "="
  if (At(pos_) == '-') {
    minus_ = true;
    ++pos_;
  }
  // pos_ stays on the opening quote, where ReadQuoted expects it.
  if (At(pos_) == '"') return sString;
  // The type ends at a ":" on this line; the search stops at the line end,
  // so a file of deletion lines reads in linear time.
  const size_t colon = t_.substr(0, LineEnd(pos_)).find(':', pos_);
  if (colon == std::string_view::npos) {
    // "=-" alone deletes the value (the end of the text ends the line too).
    if (minus_) return sDeleteValue;
    return Fail(kErrBadFormat);
  }
  const std::string_view type = t_.substr(pos_, colon - pos_);
  if (SameText(type, "hex")) {
    pos_ = colon + 1;
    return sHex;
  }
  if (SameText(type, "dword")) {
    pos_ = colon + 1;
    return sDword;
  }
  if (SameText(type, "hex(2)")) {
    pos_ = colon + 1;
    return sHexExpand;
  }
  if (SameText(type, "hex(7)")) {
    pos_ = colon + 1;
    return sHexMulti;
  }
  if (StartsWithText(type, "hex(")) return sHexTyped; // pos_ stays at the type
  return Fail(kErrBadFormat);
}

// Reads a list of two-digit bytes, possibly over several lines, and stores it under the type the
// state stands for. Only the states for hex(2) and hex(7) convert 16-bit text to 8-bit; plain hex
// and the other typed forms store the bytes as they are.
int Parser::Hex(int state) {
  uint32_t type = platform::regBinary;
  if (state == sHexTyped) {
    size_t p = pos_ + 4; // after "hex("
    uint64_t n = 0;
    int digits = 0, d;
    // Reads up to nine digits so that a type longer than the eight of a 32-bit number is noticed
    // and refused, not cut short. For hex(b): the type is 11 and the data starts two characters
    // after the last digit.
    while ((d = HexValue(At(p))) >= 0 && digits < 9) {
      n = n * 16 + uint64_t(d);
      ++p;
      ++digits;
    }
    if (digits == 0 || digits > 8 || At(p) != ')' || At(p + 1) != ':') return Fail(kErrBadFormat);
    type = uint32_t(n);
    pos_ = p + 2;
  }
  std::string data;
  for (;;) {
    // Up to the next digit: blanks and other characters are skipped, a
    // backslash goes on on the next line, the line end ends the data.
    bool endOfData = false;
    for (;;) {
      const char c = At(pos_);
      if (HexValue(c) >= 0) break;
      if (c == '\\') {
        ToNextLine();
        continue;
      }
      if (c == '\n' || c == '\r' || AtEnd()) {
        endOfData = true;
        break;
      }
      ++pos_;
    }
    if (endOfData) break;
    const int hi = HexValue(At(pos_)), lo = HexValue(At(pos_ + 1));
    // A byte needs both its digits. A half byte at the very end of the text is dropped and the
    // bytes before it are kept; anywhere else it is an error.
    if (lo < 0) {
      if (pos_ + 1 >= t_.size()) break; // the text ends inside the list
      return Fail(kErrBadFormat);
    }
    data += char(hi * 16 + lo);
    pos_ += 2;
    while (At(pos_) == ' ' || At(pos_) == '\t') ++pos_;
    // Without a comma the list is finished, and the rest of the line is ignored.
    if (At(pos_) != ',') break;
    ++pos_;
  }
  if (state == sHexExpand) {
    // Cut at the first zero and given a new one, so the stored text has exactly one terminator
    // whether the list had one or not: 41,00 and 41,00,00,00 both give "A" and a zero byte.
    std::string text = WideToAnsi(data, true);
    text.push_back('\0');
    return Apply(platform::regExpandString, text);
  }
  // The zeros separate the strings of the list, so they are all kept.
  if (state == sHexMulti) return Apply(platform::regMultiString, WideToAnsi(data, false));
  if (state == sHexTyped) return Apply(type, data);
  return Apply(platform::regBinary, data);
}

// Every value line with data ends here. A "-" before the data turns it into a deletion, and the
// parsed data is then dropped. keyKnown_ can be false only in check-only mode, under a deletion
// line for a key the registry does not hold.
int Parser::Apply(uint32_t type, const std::string &data) {
  if (minus_) return DeleteValue();
  if (!keyKnown_) return sNextLine;
  if (!checkOnly_) {
    const int rc = reg_->SetValue(key_, valueName_, type, data);
    if (rc != platform::regOk) return Fail(rc);
  }
  Emit(reValueSet, data, type);
  return sNextLine;
}

int Parser::DeleteValue() {
  if (!keyKnown_) return sNextLine;
  if (checkOnly_) {
    platform::RegValue v;
    // key_ is 0 in check-only mode, so the key is looked up again by its path. A deletion is
    // reported only if the value exists, as in a real import.
    const RegKey k = reg_->OpenKey(root_, keyPath_);
    if (k && reg_->GetValue(k, valueName_, v)) Emit(reValueDeleted);
    return sNextLine;
  }
  const int rc = reg_->DeleteValue(key_, valueName_);
  if (rc == platform::regOk)
    Emit(reValueDeleted);
  else if (rc != platform::regNotFound)
    return Fail(rc);
  return sNextLine;
}

} // namespace

int RegImportStream(TRegMemStream *stream, const TRegImportScope *scope, const TRegEventCallback &callback, void *user,
                    bool checkOnly, TRegParseFailure *failure) {
  // A null callback given by the caller becomes an empty function, which is what this test sees.
  // Writing without a scope is refused here, before anything is read or opened.
  if (!stream || (checkOnly && !callback) || (!checkOnly && !scope)) return kErrInvalidParameter;
  // SetPosition accepts any number, and substr throws for a start past the end, hence the limit.
  // The view points straight into the stream's buffer, so a callback must not write to this stream
  // during the parse.
  std::string_view rest = stream->Data().substr(std::min(stream->Position(), stream->Size()));
  // The text counts as consumed from here on, also when the parse fails; importing it again needs
  // the position set back.
  stream->SetPosition(stream->Size());
  std::string converted;
  if (rest.size() >= 2 && uint8_t(rest[0]) == 0xFF && uint8_t(rest[1]) == 0xFE) {
    converted = WideToAnsi(rest.substr(2), true);
    rest = converted;
  }
  // The 8-bit text ends at its first zero byte, as the parse always did.
  const size_t zero = rest.find('\0');
  if (zero != std::string_view::npos) rest = rest.substr(0, zero);
  auto reg = platform::DefaultRegistry();
  if (!checkOnly) {
    const int rc = reg->Begin();
    if (rc != platform::regOk) return rc;
  }
  Parser parser(rest, scope, callback, user, checkOnly);
  const int rc = parser.Run();
  if (failure) parser.Failure(*failure);
  if (!checkOnly) {
    // What was written before a failure stays, as with any import; a
    // process that dies before this point leaves nothing.
    const int commit = reg->Commit();
    // The parse error wins over a commit error, as it tells where the text is at fault.
    if (rc == 0 && commit != platform::regOk) return commit;
  }
  return rc;
}

int RegImportFile(const std::string &fileName, const TRegImportScope *scope, const TRegEventCallback &callback,
                  void *user, bool checkOnly, TRegParseFailure *failure) {
  QFile f(QString::fromStdString(fileName));
  if (!f.open(QIODevice::ReadOnly)) {
    switch (f.error()) {
    case QFileDevice::PermissionsError:
      return kErrAccessDenied;
    default:
      // The file exists but could not be opened for a reason other than permissions: reported as a
      // read error.
      return f.exists() ? 30 : kErrNotFound;
    }
  }
  const QByteArray bytes = f.readAll();
  TRegMemStream stream;
  stream.Write(std::string_view(bytes.constData(), size_t(bytes.size())));
  stream.SetPosition(0);
  return RegImportStream(&stream, scope, callback, user, checkOnly, failure);
}

// ---------------------------------------------------------------------------
// TRegFile

TRegValue *TRegKey::AddValue(std::string_view name, const uint8_t *data, size_t size, uint32_t type) {
  // The list owns the values and keeps the order in which they were added; the hash only points to
  // them. Each value is allocated on its own, so the pointers hold when the list grows. Naming a
  // value again replaces its content but keeps its place and first spelling.
  TRegValue *v = values_.Find(name);
  if (!v) {
    list_.push_back(std::make_unique<TRegValue>());
    v = list_.back().get();
    v->Name = std::string(name);
    v->Key = this;
    values_.Add(name, v);
  }
  // Without a data pointer the value becomes empty, whatever the size says.
  v->Data.assign(data ? reinterpret_cast<const char *>(data) : "", data ? size : 0);
  v->Type = type;
  v->Deleted = false;
  return v;
}

std::string TRegKey::FullPath() const {
  const std::string root = RootKeyNameOf(Root);
  return Path.empty() ? root : root + "\\" + Path;
}

TRegFile::TRegFile() {
  // One table for each root, so that the same path under two roots stays two keys.
  for (int i = 0; i < platform::kRegRootCount; ++i) hashes_.push_back(std::make_unique<TRegHash<TRegKey>>(4093));
}

TRegFile::~TRegFile() = default;

void TRegFile::Clear() {
  // The tables hold plain pointers to the keys, so they must be emptied together with the list
  // that owns them.
  for (auto &h : hashes_) h->Clear();
  keys_.clear();
}

TRegHash<TRegKey> &TRegFile::HashOf(RegRoot root) const {
  const int i = int(root);
  // A root outside the table shares the first one; FindKey therefore also compares the key's own
  // root before it returns a match.
  return *hashes_[size_t(i >= 0 && i < platform::kRegRootCount ? i : 0)];
}

TRegKey *TRegFile::FindKey(RegRoot root, std::string_view path) const {
  TRegKey *k = HashOf(root).Find(path);
  return (k && k->Root == root) ? k : nullptr;
}

TRegKey *TRegFile::FindOrAddKey(RegRoot root, std::string_view path) {
  if (TRegKey *k = FindKey(root, path)) return k;
  keys_.push_back(std::make_unique<TRegKey>(root, std::string(path)));
  HashOf(root).Add(path, keys_.back().get());
  return keys_.back().get();
}

void TRegFile::LoadFromFile(const std::string &fileName) {
  Clear();
  // Builds the model from the events of a check-only parse, which works without a scope and leaves
  // the registry unchanged. Events for sub-keys of a deleted key are ignored, as deleting the key
  // takes them along.
  const TRegEventCallback collect = [this](int event, const TRegEvent &ev, void *) {
    const RegRoot root = RootKeyByName(ev.RootName);
    switch (event) {
    case reKeyOpened:
    case reKeyCreated:
    case reKeyDeleted:
      FindOrAddKey(root, ev.KeyPath)->SetDeleted(event == reKeyDeleted);
      break;
    case reValueSet:
    case reValueDeleted:
      // AddValue clears the deleted mark, so the mark is set after it.
      FindOrAddKey(root, ev.KeyPath)->AddValue(ev.ValueName, ev.Data, ev.DataSize, ev.ValueType)->Deleted =
          event == reValueDeleted;
      break;
    default:
      break;
    }
    return true;
  };
  TRegParseFailure failure;
  const int rc = RegImportFile(fileName, nullptr, collect, nullptr, true, &failure);
  if (rc != 0) {
    // The keys read before the failure are dropped, so a caller never sees half a file. The line
    // stays 0 when the file could not be opened, since no parse took place.
    Clear();
    EOSError error(rc, SysErrorMessage(rc));
    error.Line = failure.Line;
    error.LineText = failure.Text;
    throw error;
  }
  // Sorting moves only the owning pointers, so the tables still point to the right keys. A key
  // comes before its sub-keys, so when the model is applied a deleted key is removed before keys
  // below it are written.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const auto &a, const auto &b) { return CompareText(a->FullPath(), b->FullPath()) < 0; });
}

void TRegFile::SaveToStream(TRegMemStream &stream) const {
  std::string out = "Windows Registry Editor Version 5.00\r\n";
  for (const auto &k : keys_) {
    out += k->Deleted ? "\r\n[-" : "\r\n[";
    out += k->FullPath() + "]\r\n";
    for (const auto &v : k->Values()) WriteRegValueText(out, v->Name, v->Type, v->Deleted, v->Data);
  }
  out += "\r\n";
  stream.Write(out);
}

int TRegFile::Apply(const TRegImportScope &scope) const {
  // An empty model returns before a registry transaction is begun.
  if (keys_.empty()) return 0;
  TRegMemStream stream;
  SaveToStream(stream);
  // SaveToStream leaves the position at the end of the text, and the import reads from the
  // position.
  stream.SetPosition(0);
  return RegImportStream(&stream, &scope, nullptr, nullptr, false);
}
