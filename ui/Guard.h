#pragma once
#include <QString>

class QWidget;

// Where Qt calls into our code, run the code through `guarded`: no C++
// exception ever unwinds through Qt's frames. A silent abort ends the action
// without a word; any other error goes to the default error display.
// Returns false when the action did not end normally.
template <typename F> bool guarded(F&& action) noexcept;

// The application title: the executable's file name without directory, cut
// before its first ".", every letter after the first in lower case.
QString applicationTitle();
// Adds "." when the message's last character sorts after ".".
QString withFinalPeriod(const QString& message);

// Default error display: a box owned by the main window, captioned with the
// application title, with the error icon and OK.
void showDefaultError(const QString& message) noexcept;
// Start-up dialog: the toolkit's plain dialog, application title, no icon, OK.
void showStartupDialog(const QString& message) noexcept;

// A focus rule (a date field without a date, a refused quantity) kept the
// focus where it was. The window then drops the mouse press that tried to
// move it, so that the press has no other effect.
void noteFocusRefused() noexcept;
// Whether a refusal was noted since the last call; clears the note.
bool takeFocusRefused() noexcept;

// Maps the exception in flight to its ending; used by `guarded`.
void reportCurrentException() noexcept;

template <typename F> bool guarded(F&& action) noexcept {
    try {
        action();
        return true;
    } catch (...) {
        reportCurrentException();
        return false;
    }
}
