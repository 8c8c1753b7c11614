#include "app/AcertoApp.h"

#include "data/UDM.h"
#include "ui/FAcerto.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
void loadTranslations(QApplication& app) {
    // Qt's own buttons and dialogs in the operator's language.
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
}
} // namespace

int runAcerto(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("acerto"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1.0"));
    loadTranslations(app);
    installUiHooks();
    int code = 0;
    {
        TDM dm;
        DM = &dm;
        {
            TFAcerto window;
            window.show();
            code = app.exec();
        }
        DM = nullptr;
    }
    return code;
}
