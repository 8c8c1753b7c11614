#pragma once
#include "data/MessageBox.h"

// Message boxes shown with Qt's QMessageBox.
class QtMessageBoxes : public MessageBoxes {
  public:
    MbResult show(const MessageRequest& request) override;
};

// Installs the busy pointer, the message boxes and the fonts of the window.
void installUiHooks();
