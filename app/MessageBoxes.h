// The program's message boxes: modal, centred on the screen, wrapping their
// text. The kind sets caption and icon; the buttons end the box with the
// result of their name. Enter presses OK when present, otherwise &Yes (the
// focused button when the user has moved the focus); Escape presses &No
// when present, otherwise OK; the close box gives the cancel result 2.
// While the program's exit is pending, every box returns 2 at once without
// showing.
#pragma once

#include <QString>

namespace duroridu {

enum class TMsgDlgType {
  Information,  // caption "Information", information icon
  Confirm,      // caption "Confirm", question-mark icon
  Error,        // caption "Error", error icon
};

// Buttons, combined with |.
enum TMsgDlgButton : unsigned { mbYes = 1u, mbNo = 2u, mbOK = 4u };

// Modal results.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

int MessageDlg(const QString& text, TMsgDlgType type, unsigned buttons);

// A box with a caption of its own and the icon of `type` (the error box of
// an unhandled error is captioned with the application title).
int MessageBoxWith(const QString& caption, const QString& text, TMsgDlgType type, unsigned buttons);

// The object name of every message box window (tests find it by it).
inline constexpr const char* kMessageBoxName = "MessageBox";

}  // namespace duroridu
