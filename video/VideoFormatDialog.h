#pragma once
// The video control's own settings dialog "Video Format": the connected
// device's format and the codec recordings use.

#include "video/VideoBackend.h"

#include <QDialog>
#include <string>
#include <vector>

class QComboBox;

class TVideoFormatDialog : public QDialog {
  Q_OBJECT

public:
  explicit TVideoFormatDialog(QWidget *parent = nullptr);
  void SetChoices(const std::vector<TVideoFormat> &formats, int format, const std::vector<std::string> &codecs,
                  int codec);
  // -1 when the device lists no formats or no codec is chosen.
  int FormatIndex() const;
  int CompressorIndex() const;

  QComboBox *cmbFormat;
  QComboBox *cmbCodec;
};
