/*
 * Keeps one process-wide pointer to the box implementation and sends each "Atenção" request
 * through it.
 */
#include "data/MessageBox.h"

namespace {
MessageBoxes* g_boxes = nullptr;
}

MessageBoxes* messageBoxes() {
    return g_boxes;
}

MessageBoxes* setMessageBoxes(MessageBoxes* boxes) {
    MessageBoxes* previous = g_boxes;
    g_boxes = boxes;
    return previous;
}

MbResult showAtencao(QObject* owner, const QString& text, MbButtons buttons) {
    MessageRequest request;
    request.owner = owner;
    request.text = text;
    request.caption = QString::fromUtf8(kCaptionAtencao);
    request.icon = MbIcon::Information;
    request.buttons = buttons;
    // With nothing installed, YesNo is answered Yes, while OkCancel gets Ok just as a plain Ok box
    // does.
    if (!g_boxes)
        return buttons == MbButtons::YesNo ? MbResult::Yes : MbResult::Ok;
    return g_boxes->show(request);
}
