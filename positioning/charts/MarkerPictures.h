#pragma once
// TMarkerPictures: the picture files that markers name (an "Image" marker's
// symbol file, a sonar target's picture), each read once however many
// markers name it, under whatever names (links, hard links and other
// spellings of a path lead to one file, read once). A picture file is
// outside input, read through TPictureFile (core/images/PictureFile.h): told
// by its content, read at most maxSide pixels on its longer side (at that
// side where its decoder can: a JPEG picture at an eighth of its size each
// way where that serves, a PNG picture of 8-bit colour a row at a time, a
// vector picture drawn at it), and kept no larger whatever its format told;
// a file whose decoder would pass over more than kMaxDecodePixels is not
// decoded at all and left unread, as a missing one is. Every decode is also
// held to kMaxDecodeMegabytes, and to what the file declares (a picture
// that decodes larger, or whose file lies about its size, is refused). A
// file that changed on disk since (its time or size) is read again. The
// pictures kept are bounded by kMaxKeptBytes and kMaxKeptFiles, the least
// recently used going first; the markers showing one share its pixels.
//
// While a marker file is read, its pictures are held to one budget together
// (TFileBudget: kFilePixels decoded, kFileWork of decoding): a picture past
// what is left is refused, and so is one the decoder refuses (a progressive
// JPEG picture whose scans repeat, a damaged file); the budget counts what
// each refused picture read before it was refused. The budget lists what it
// refused, for the file's reader to say so once. Markers that were shown
// before (the saved ones a window reads at its start) are charged only what
// their pictures decode beyond what they keep (up to kShownBeforePixels
// kept), so that the pictures a session showed come back, while large and
// hostile ones share the budget.

#include "core/images/PictureFile.h"

#include <QImage>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class TMarkerPictures {
public:
  static constexpr qint64 kMaxDecodePixels = qint64(4096) * 4096;
  // The same pixels at 32 bits.
  static constexpr int kMaxDecodeMegabytes = 64;
  static constexpr qint64 kMaxKeptBytes = qint64(64) << 20;
  static constexpr size_t kMaxKeptFiles = 256;
  // A marker file's pictures together: a group's budget of pictures
  // (core/images/PictureFile.h), the pixels of two of the largest pictures
  // decoded whole (about a second of decoding on a busy machine).
  static constexpr int64_t kFilePixels = kPictureGroupPixels;
  static constexpr int64_t kFileWork = kPictureGroupWork;
  // What markers shown before may keep without charge, at the side they are
  // kept: sixty-four sonar pictures at their full side (TPictureBudget::Kept).
  static constexpr int64_t kShownBeforePixels = int64_t(64) * 1024 * 1024;

  struct TRead {
    QImage Picture;        // premultiplied ARGB; null: missing, unreadable or too large
    bool Scaled = false;   // read smaller than the file is
    bool TooLarge = false; // not decoded: its decoder would pass over more than kMaxDecodePixels
    // Why an existing file's picture is not shown, when it was refused or
    // could not be decoded (empty otherwise); and whether a marker file's
    // budget refused it, not the picture itself.
    std::string Refused;
    bool OverBudget = false;
  };

  // A picture refused while a budget was on: the name it was first asked
  // for by, and why.
  struct TRefusal {
    std::string Path, Reason;
  };

  // The budget of one marker file's pictures (or of the markers read
  // together from any text: the saved ones a window reads at its start, a
  // peer's target, the editor's icon file), on for as long as it lives;
  // `what` names them in the reasons given. Markers shown before (the saved
  // ones) are charged only what their pictures decode beyond what they keep,
  // up to kShownBeforePixels kept (TPictureBudget::Kept). A budget made off
  // (`on` false) is kept by its reader between the steps of a read spread
  // over several turns of the event loop, and is on only within a TOn: what
  // it has spent stays spent, and reads between the steps are not charged
  // to it.
  class TFileBudget {
  public:
    explicit TFileBudget(TMarkerPictures &pictures, std::string what = "the marker file's pictures",
                         bool shownBefore = false, bool on = true);
    ~TFileBudget();
    // The budget on for as long as this lives.
    class TOn {
    public:
      explicit TOn(TFileBudget &budget);
      ~TOn();
      TOn(const TOn &) = delete;
      TOn &operator=(const TOn &) = delete;

    private:
      TFileBudget &budget_;
      bool mine_ = false; // this turned it on
    };
    TFileBudget(const TFileBudget &) = delete;
    TFileBudget &operator=(const TFileBudget &) = delete;
    // Reads answered with a refused picture (one a marker naming it), and
    // the pictures refused, each once, in the order first asked for.
    int RefusedReads() const { return refusedReads_; }
    const std::vector<TRefusal> &Refusals() const { return refusals_; }
    // "N marker pictures refused: 'a.jpg' (why); ...", empty when none.
    std::string Text() const;

  private:
    friend class TMarkerPictures;
    TMarkerPictures &pictures_;
    TFileBudget *outer_ = nullptr;
    bool on_ = false;
    TPictureBudget budget_;
    uint64_t id_;
    int refusedReads_ = 0;
    std::vector<TRefusal> refusals_;
    std::set<std::pair<uint64_t, uint64_t>> refused_; // files (device, inode) listed
  };

  // The picture of an existing file (a null one for anything that is not a
  // regular file).
  TRead Read(const std::string &path, int maxSide);
  // The same picture with every pixel of its top-left pixel's colour clear,
  // as a "Range" marker shows it; made once for all the markers showing it.
  QImage Shown(const std::string &path, int maxSide);
  // Decodes so far (a picture read again from the kept ones is none).
  uint64_t Decodes() const { return decodes_; }

private:
  struct Entry {
    int64_t FileSize = -1, ModifiedNs = 0;
    TRead Read;
    QImage Shown;
    uint64_t LastUse = 0;
    uint64_t RefusedBy = 0; // the budget that refused it, 0: none did
  };
  // A file (its device and inode) at a side.
  using Key = std::tuple<uint64_t, uint64_t, int>;
  static qint64 Bytes(const Entry &e);
  Entry *Find(const std::string &path, int maxSide, Key &key);
  void Trim(const Entry *keep);
  void NoteRefusal(const std::string &path, const Key &key, const Entry &e);

  std::map<Key, Entry> entries_;
  qint64 bytes_ = 0; // of the pictures kept
  uint64_t uses_ = 0, decodes_ = 0, budgets_ = 0;
  TFileBudget *budget_ = nullptr;
};

// The picture with every pixel of the colour of its top-left pixel made
// fully transparent, premultiplied.
QImage PictureWithKeyClear(const QImage &picture);
