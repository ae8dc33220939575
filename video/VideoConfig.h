#pragma once
// The dialog "Set Video Source": the operator picks the capture device and
// the compressor and switches compression on or off. The lists are read
// afresh each time the dialog opens; devices of the same name are told
// apart by " (2)", " (3)", ...

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;

struct TVidConfig {
  std::string SourceName, CompressorName, FormatName;
  bool CompressorEnabled = false;
};

// The names the dialog lists, each read when it opens.
struct TVideoConfigLists {
  std::function<std::vector<std::string>()> Sources, Compressors, Formats;
};

// Display names for friendly names as devices report them: trimmed, empty
// ones left out, repeats numbered from the second on.
std::vector<std::string> VideoDisplayNames(const std::vector<std::string> &friendlyNames);

class TfrmVideoConfig : public QDialog {
  Q_OBJECT

public:
  explicit TfrmVideoConfig(const TVideoConfigLists &lists, QWidget *parent = nullptr);
  void cbCompEnableClick();

  QComboBox *cbVSources;
  QComboBox *cbVFormat;
  QComboBox *cbVComps;
  QCheckBox *cbCompEnable;
};

// Runs the dialog for the record; true (the record then holding the
// choice) when it closed with OK.
bool ShowVideoConfig(TVidConfig &config, const TVideoConfigLists &lists, QWidget *parent = nullptr,
                     const std::function<int(TfrmVideoConfig &)> &run = {});
