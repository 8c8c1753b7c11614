/*
 * Shows message requests as QMessageBox dialogs and hooks them, with the wait pointer, into the
 * data layer. installUiHooks() registers one box object and the two pointer functions; show() maps
 * a request's icon and buttons to Qt's and the user's answer back to MbResult. The pointer
 * functions and show() share Qt's stack of override cursors, so each push needs its own pop.
 */
#include "ui/QtMessageBoxes.h"

#include "data/BusyCursor.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>

namespace {
QMessageBox::Icon iconOf(MbIcon icon) {
    switch (icon) {
    case MbIcon::Information:
        return QMessageBox::Information;
    case MbIcon::Error:
        return QMessageBox::Critical;
    case MbIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

void pushBusy() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}
void popBusy() {
    QGuiApplication::restoreOverrideCursor();
}
} // namespace

MbResult QtMessageBoxes::show(const MessageRequest& request) {
    // A null owner, or one that is not a widget, gives a box without a parent.
    QWidget* owner = qobject_cast<QWidget*>(request.owner);
    QMessageBox box(iconOf(request.icon), request.caption, request.text, QMessageBox::NoButton,
                    request.plainDialog ? nullptr : owner);
    // A box needs the normal pointer even while the database is busy.
    const bool busy = QGuiApplication::overrideCursor() != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    MbResult result = MbResult::Ok;
    switch (request.buttons) {
    case MbButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        result = MbResult::Ok;
        break;
    case MbButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        // Whatever is not OK counts as Cancel, closing the box included.
        result = box.exec() == QMessageBox::Ok ? MbResult::Ok : MbResult::Cancel;
        break;
    case MbButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        result = box.exec() == QMessageBox::Yes ? MbResult::Yes : MbResult::No;
        break;
    }
    // Pops the arrow pushed above, which uncovers the earlier pointer; without that push there is
    // nothing of ours to pop.
    if (busy)
        QGuiApplication::restoreOverrideCursor();
    return result;
}

void installUiHooks() {
    // Static, because setMessageBoxes() gets the object's address and it must outlive this call.
    static QtMessageBoxes boxes;
    setMessageBoxes(&boxes);
    BusyCursor::setHooks(pushBusy, popBusy);
    // The window's font where the original one is not installed.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans")});
}
