/*
 * Takes the correction window from creation to closing. Construction builds the controls, connects
 * the dataset's reading signals, filters the application's events and last runs the start-up
 * function, which fills the branch code that a search checks. A start-up failure is shown, not
 * rethrown, so the window exists either way.
 */
#include "ui/FAcerto.h"

#include "data/Errors.h"
#include "data/UDM.h"
#include "ui/DateField.h"
#include "ui/DbGrid.h"
#include "ui/Guard.h"
#include "ui/ReceitaModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

TFAcerto* FAcerto = nullptr;

TFAcerto::TFAcerto(const WindowStartup& startup, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    FAcerto = this;
    buildLayout();
    connect(&dataset(), &ReceitaDataset::rowsAppended, this,
            [this] { guarded([this] { rowsCame(); }); });
    connect(&dataset(), &ReceitaDataset::readingEnded, this,
            [this] { guarded([this] { readingEnded(); }); });
    // Keys and presses go to the child controls, so the filter sits on the application;
    // eventFilter passes over widgets of other windows.
    qApp->installEventFilter(this);
    FormCreate(startup);
}

TFAcerto::~TFAcerto() {
    qApp->removeEventFilter(this);
    if (FAcerto == this)
        FAcerto = nullptr;
}

ReceitaDataset& TFAcerto::dataset() const {
    return DM->QReceita;
}

void TFAcerto::FormCreate(const WindowStartup& startup) {
    try {
        startup(FCodLogica);
    } catch (const AppError& e) {
        showStartupDialog(e.message());
    } catch (...) {
        reportCurrentException();
    }
}

void TFAcerto::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_centred)
        return;
    // Set on the first show, so a window hidden and shown again keeps its place.
    m_centred = true;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    dtInicio->setFocus();
}

void TFAcerto::closeEvent(QCloseEvent* event) {
    // Closing inside a running command would pull the data from under it.
    if (m_commandRunning) {
        QApplication::beep();
        event->ignore();
        return;
    }
    // The statement of a search still reading ends on the server.
    if (dataset().reading())
        guarded([this] { dataset().close(); });
    // The result of guarded is not checked: the window closes even if ending the search failed.
    event->accept();
}
