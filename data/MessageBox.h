#pragma once
#include <QString>

class QObject;

// The system's message box, behind an interface so that tests can answer it.
enum class MbIcon { None, Information, Error };
enum class MbButtons { Ok, YesNo, OkCancel };
enum class MbResult { Ok, Cancel, Yes, No };

struct MessageRequest {
    QObject* owner = nullptr; // the window that the box blocks; null for none
    QString text;
    QString caption;
    MbIcon icon = MbIcon::Information;
    MbButtons buttons = MbButtons::Ok;
    bool plainDialog = false; // the toolkit's plain dialog, not the system box
};

class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;
    virtual MbResult show(const MessageRequest& request) = 0;
};

// The implementation in use; a process without one answers OK / Yes silently.
MessageBoxes* messageBoxes();
// Installs `boxes` (not owned) and returns the previous one.
MessageBoxes* setMessageBoxes(MessageBoxes* boxes);

inline constexpr char kCaptionAtencao[] = "Atenção";

// MessageBoxA with the caption "Atenção" and the information icon.
MbResult showAtencao(QObject* owner, const QString& text, MbButtons buttons = MbButtons::Ok);
