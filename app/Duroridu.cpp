#include <QApplication>

#include "app/Zelm2.h"
#include "dialogs/day4about.h"
#include "dialogs/dia1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Form1 = new TForm1;
  AboutBox = new TAboutBox;
  TrCor = new TTrCor;
  Form1->show();
  return app.exec();
}
