#include "data/Errors.h"
#include "data/UDM.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/FAcerto.h"
#include "ui/Guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>
#include <memory>
#include <utility>

namespace {
bool pressesButton(QWidget* target, const QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    const auto* button = qobject_cast<QPushButton*>(target);
    return button && button == QApplication::focusWidget() && button->isEnabled();
}
} // namespace

void TFAcerto::FormKeyDown(int key, Qt::KeyboardModifiers) {
    if (key == Qt::Key_F3)
        BitBtn1Click();
    if (key == Qt::Key_F4 && !dataset().isEmpty()) {
        QWidget* focused = QApplication::focusWidget();
        if (DBGrid1->hasFocus())
            dtInicio->setFocus(Qt::OtherFocusReason);
        else if (!focused || !DBGrid1->isAncestorOf(focused))
            DBGrid1->setFocus(Qt::OtherFocusReason);
        DBGrid1->selectQuantityColumn();
    }
    if (key == Qt::Key_F5)
        BitBtn2Click();
}

void TFAcerto::FormKeyPress(QChar key) {
    if (key.unicode() != 27)
        return;
    // Escape stops a search that is still reading; only then does it close.
    if (dataset().reading()) {
        dataset().stopReading();
        LabelLeitura->setText(QStringLiteral("Interrompendo a pesquisa…"));
        return;
    }
    close();
}

void TFAcerto::dtInicioKeyPress(QChar key) {
    if (key.unicode() == 13)
        dtFim->setFocus(Qt::OtherFocusReason);
}

void TFAcerto::dtFimKeyPress(QChar key) {
    if (key.unicode() == 13)
        BitBtn1Click();
}

bool TFAcerto::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    if (press && watched == static_cast<QObject*>(windowHandle())) {
        // A press reaches the window before Qt moves the focus to the
        // control under the mouse; what a focus rule refuses from here on
        // is refused to this press.
        takeFocusRefused();
        m_droppedPress = nullptr;
        return false;
    }
    if (type != QEvent::KeyPress && !press && type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    if (type == QEvent::MouseButtonRelease) {
        // The release of a press that was dropped.
        if (widget != m_droppedPress)
            return false;
        m_droppedPress = nullptr;
        return true;
    }
    if (press) {
        // While the apply runs only the scroll bars take the mouse.
        if (m_commandRunning && !qobject_cast<QScrollBar*>(widget)) {
            QApplication::beep();
            return true;
        }
        // The press tried to move the focus and a focus rule refused it: the
        // press does nothing else (no button goes down, no row is chosen).
        if (takeFocusRefused()) {
            m_droppedPress = widget;
            return true;
        }
        return false;
    }
    // A key is seen once: by the widget it was sent to, not again as it
    // propagates to the parents.
    if (event == m_forwardedKey)
        return false;
    QWidget* focused = QApplication::focusWidget();
    if (focused ? widget != focused : widget != this)
        return false;
    if (m_commandRunning) {
        QApplication::beep();
        return true;
    }
    QPointer<QWidget> target = widget;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!guarded([&] { FormKeyDown(key->key(), key->modifiers()); }))
        return true;
    if (key->text() == QStringLiteral("\x1b")) {
        // The focused control has the key first; then the window closes.
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { FormKeyPress(QChar(27)); }); }, Qt::QueuedConnection);
    }
    if (!target)
        return true;
    if (pressesButton(target, key)) {
        // Neither button is a default one, so Qt lets Enter pass them by;
        // the focused button takes it as it takes Space.
        static_cast<QPushButton*>(target.data())->click();
        return true;
    }
    if (QApplication::focusWidget() != target) {
        // The command moved the focus. The key still goes to the control it
        // was sent to, but as it travels up the parents it would meet the new
        // focus and run the command again: deliver it here, once.
        const std::unique_ptr<QEvent> copy(key->clone());
        QEvent* const outer = std::exchange(m_forwardedKey, copy.get());
        QApplication::sendEvent(target, copy.get());
        m_forwardedKey = outer;
        event->accept();
        return true;
    }
    return false;
}
