/*
 * Turns failures into message boxes and keeps the note of a refused focus change. An exception
 * caught by guarded() reaches reportCurrentException(), which sorts it by type and passes its text
 * to showDefaultError(). The display functions swallow whatever goes wrong while they build or
 * show a box, so that reporting an error cannot raise another.
 */
#include "ui/Guard.h"

#include "data/Errors.h"
#include "data/MessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>
#include <utility>

QString applicationTitle() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.isEmpty())
        name = QCoreApplication::applicationName();
    // The first dot counts, so "PROG.old.exe" gives "PROG" and then "Prog"; a name starting with a
    // dot ends up empty.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString withFinalPeriod(const QString& message) {
    // A final "!" or ")" sorts below "." and gets no period, while a letter or "?" does.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showDefaultError(const QString& message) noexcept {
    try {
        MessageRequest request;
        request.owner = QApplication::activeWindow();
        request.text = withFinalPeriod(message);
        request.caption = applicationTitle();
        request.icon = MbIcon::Error;
        if (MessageBoxes* boxes = messageBoxes())
            boxes->show(request);
    } catch (...) {
        // Nothing sensible is left to show.
    }
}

void showStartupDialog(const QString& message) noexcept {
    try {
        MessageRequest request;
        request.text = message;
        request.caption = applicationTitle();
        request.icon = MbIcon::None;
        request.plainDialog = true;
        if (MessageBoxes* boxes = messageBoxes())
            boxes->show(request);
    } catch (...) {
    }
}

namespace {
bool g_focusRefused = false;
} // namespace

void noteFocusRefused() noexcept {
    g_focusRefused = true;
}

bool takeFocusRefused() noexcept {
    return std::exchange(g_focusRefused, false);
}

void reportCurrentException() noexcept {
    try {
        // Rethrows the exception being handled, so the call must come from within a catch block;
        // with none in flight, throw ends the program. std::bad_alloc derives from std::exception
        // and has to be caught before it.
        throw;
    } catch (const SilentAbort&) {
    } catch (const AppError& e) {
        showDefaultError(e.message());
    } catch (const std::bad_alloc&) {
        showDefaultError(QStringLiteral("Out of memory"));
    } catch (const std::exception& e) {
        showDefaultError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        showDefaultError(QStringLiteral("Unexpected error"));
    }
}
