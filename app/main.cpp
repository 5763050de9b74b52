#include "app/commandline.h"
#include "app/sharedconstants.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::number(1) + QLatin1Char('.')
                                            + QString::number(0) + QLatin1Char('.')
                                            + QString::number(11));
    QApplication::setFont(appFont);

    if (debugOptionGiven(QCoreApplication::arguments()))
        debugMode = true;

    numberLocale = QLocale::system();
    updateDownloadUrl.clear();

    MainWindow window(&globalAppSettings, nullptr);
    window.setFont(appFont);
    window.show();
    return app.exec();
}
