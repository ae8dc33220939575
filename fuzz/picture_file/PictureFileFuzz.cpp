// Fuzz target: picture files from outside (marker symbols and sonar
// pictures, charts, icons, world textures) as the program reads them. The
// input is the file; its format is told by its content (PictureProbe.h): a
// JPEG picture goes through the program's JPEG decoder and its budget of
// scans and memory, any other format through the image reader, told that
// format. The size a file declares, read whole and read smaller, gives a
// picture of that size or none (never a larger one, whatever the format),
// and none larger than the allocation limit allows; read against a budget,
// none past it, in either way of charging it; as a window icon, none larger
// than an icon is shown at, nor of an icon file's later icons.

#include "core/images/PictureFile.h"

#include "../FuzzSupport.h"

#include <QTemporaryDir>
#include <algorithm>

using fuzz_support::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_support::EnsureApplication("fuzz_picture_file", fuzz_support::TApplicationKind::Widgets);
  static QTemporaryDir dir;
  const QString path = dir.path() + "/in.bmp"; // a name the content must outweigh
  fuzz_support::WriteInputFile(path, data, size);
  constexpr int kLimitMB = 16;
  TPictureFile file(path);
  const QSize declared = file.Size();
  file.SetAllocationLimit(kLimitMB);
  const QImage whole = file.Read();
  Require(whole.sizeInBytes() <= (qsizetype(kLimitMB) << 20));
  // The JPEG decoder is the program's own: its pictures are of the size
  // their files declare (the image reader's are its own business).
  const bool jpeg = file.Format() == "jpeg";
  if (jpeg) Require(whole.isNull() || (file.ErrorString().isEmpty() && whole.size() == declared));
  // Refused before anything is decoded: no size is declared.
  if (!file.Format().isEmpty() && !declared.isValid()) Require(whole.isNull());
  // Whatever the format, a picture kept is no larger than its file
  // declares (an icon file's directory may say less than its picture is);
  // one refused for it comes to nothing, with the reason.
  if (!whole.isNull() && declared.isValid())
    Require((whole.width() <= declared.width() && whole.height() <= declared.height()) ||
            (whole.width() <= declared.height() && whole.height() <= declared.width()));
  if (file.Refused()) Require(whole.isNull() && !file.ErrorString().isEmpty());
  if (declared.isValid() && declared.width() > 1 && declared.height() > 1) {
    TPictureFile smaller(path);
    smaller.SetAllocationLimit(kLimitMB);
    const QSize half(declared.width() / 2, declared.height() / 2);
    smaller.SetScaledSize(half);
    const QImage read = smaller.Read();
    Require(read.isNull() || read.size() == half);
  }
  // Read against a budget of a group of pictures: what it refuses comes
  // to nothing, and no picture takes more than is left.
  for (const bool shownBefore : {false, true}) {
    TPictureBudget budget{int64_t(1) << 20, int64_t(4) << 20, "the fuzzed pictures",
                          shownBefore ? int64_t(1) << 20 : 0};
    TPictureFile held(path);
    held.SetAllocationLimit(kLimitMB);
    held.SetBudget(&budget);
    if (declared.isValid() && (declared.width() > 64 || declared.height() > 64))
      held.SetScaledSize(declared.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage got = held.Read();
    if (held.BudgetRefused() || held.Refused()) Require(got.isNull() && !held.ErrorString().isEmpty());
    Require(budget.Pixels >= 0 && budget.Work >= 0 && budget.Kept >= 0);
  }
  const QIcon icon = PictureFileIcon(path);
  for (const QSize s : icon.availableSizes()) Require(s.width() <= kMaxIconSide && s.height() <= kMaxIconSide);
  // An icon file's later icons (the sidebar's): each held to an icon's size
  // as the first; past the last, or of any other file, none.
  const int images = TPictureFile(path).ImageCount();
  for (int image = 1; image <= std::min(images, 3); ++image) {
    const QImage later = ReadIconPicture(path, image);
    Require(later.width() <= kMaxIconSide && later.height() <= kMaxIconSide);
    if (image >= images || (file.Format() != "ico" && file.Format() != "cur")) Require(later.isNull());
  }
  return 0;
}
