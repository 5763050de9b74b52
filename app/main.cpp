#include "app/sharedconstants.h"
#include "mainwindow/mainwindow.h"

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::number(1) + QLatin1Char('.')
                                            + QString::number(0) + QLatin1Char('.')
                                            + QString::number(11));
    QApplication::setFont(appFont);

    QCommandLineParser parser;
    QCommandLineOption debugOption(QStringList{QStringLiteral("d"), QStringLiteral("debug")});
    parser.addOption(debugOption);
    // Unknown options and stray arguments are ignored: the result of the parse does not matter.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(debugOption))
        debugMode = true;

    numberLocale = QLocale::system();
    updateDownloadUrl.clear();

    MainWindow window(&globalAppSettings, nullptr);
    window.setFont(appFont);
    window.show();
    return app.exec();
}
