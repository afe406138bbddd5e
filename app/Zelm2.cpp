#include "app/Zelm2.h"

// Placeholder implementation.
TForm1* Form1 = nullptr;

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Calculation of Canopy Structural Parameters"));
}
