#include "app/AcertoApp.h"

#include "app/Startup.h"
#include "data/UDM.h"
#include "ui/FAcerto.h"
#include "ui/QtMessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {
void loadTranslations(QApplication& app) {
    // Qt's own buttons and dialogs in the operator's language.
    // A packaged program carries them in its own folder; else Qt's.
    auto* qt = new QTranslator(&app);
    const QString folders[] = {QCoreApplication::applicationDirPath() +
                                   QStringLiteral("/translations"),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(qt);
            return;
        }
    }
}

// A packaged program brings the window's font in its own folder, for
// desktops that lack it.
void loadBundledFonts() {
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString& file : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(folder.filePath(file));
}
} // namespace

int runAcerto(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("acerto"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0.1.0"));
    loadTranslations(app);
    loadBundledFonts();
    installUiHooks();
    int code = 0;
    {
        TDM dm(installConnectionDefaults());
        dm.Diario.setFolder(defaultJournalFolder(), true);
        DM = &dm;
        {
            TFAcerto window(windowStartup());
            window.show();
            code = app.exec();
        }
        DM = nullptr;
    }
    return code;
}
