#pragma once
#include "data/MessageBox.h"

#include <QStringList>
#include <cstdio>

namespace bench {

// Answers every box Yes / OK at once and keeps its text, so that an action's
// outcome can be checked and an error shown by the program is not missed.
class BenchBoxes : public MessageBoxes {
  public:
    MbResult show(const MessageRequest& request) override {
        texts.append(request.text);
        if (verbose)
            std::fprintf(stderr, "acerto-bench: message box: %s\n", qPrintable(request.text));
        return request.buttons == MbButtons::YesNo ? MbResult::Yes : MbResult::Ok;
    }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }

    QStringList texts;
    bool verbose = false;
};

} // namespace bench
