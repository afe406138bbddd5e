// The program's three windows for a window test, made and shown as start-up
// makes them, and destroyed as the end of the run destroys them.
#pragma once

#include <QTest>

#include "app/Help.h"
#include "app/Zelm2.h"
#include "dialogs/day4about.h"
#include "dialogs/dia1.h"

namespace windowtest {

// Creates Form1, AboutBox and TrCor in start-up's order and shows the main
// window; true once it is on the screen.
inline bool CreateProgramWindows() {
  Form1 = new TForm1;
  AboutBox = new TAboutBox;
  TrCor = new TTrCor;
  Form1->show();
  return QTest::qWaitForWindowExposed(Form1);
}

// Closes the help and deletes the three windows.
inline void DestroyProgramWindows() {
  duroridu::QuitHelp();
  delete TrCor;
  delete AboutBox;
  delete Form1;
  TrCor = nullptr;
  AboutBox = nullptr;
  Form1 = nullptr;
}

}  // namespace windowtest
