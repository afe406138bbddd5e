// The file dialog of a save. It takes the typed text as one file name,
// commas, quotes and blanks included (the plain file dialog reads a text
// with quotes as a list of names), says why a name cannot be used, and asks
// before replacing a file. The fit report and the Photograph window use it.
#pragma once

#include <QFileDialog>
#include <QString>

class TSaveDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // The file chosen, once the dialog is accepted.
  QString Chosen;

  void accept() override;
};
