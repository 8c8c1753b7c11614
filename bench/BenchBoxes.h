#pragma once
#include "bench/Measure.h"
#include "data/MessageBox.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>

namespace bench {

// Answers every box Yes / OK at once and keeps its text, so that an action's
// outcome can be checked and an error shown by the program is not missed.
// Each box stamps the time (and the process's CPU time): a question when it is
// answered, a message once the window has painted what was pending, as it
// does under a real box.
class BenchBoxes : public MessageBoxes {
  public:
    MbResult show(const MessageRequest& request) override {
        texts.append(request.text);
        if (verbose)
            std::fprintf(stderr, "acerto-bench: message box: %s\n", qPrintable(request.text));
        if (request.buttons == MbButtons::YesNo) {
            answered = Clock::now();
            answeredCpuMs = processCpuMs();
            return MbResult::Yes;
        }
        QApplication::processEvents();
        shown = Clock::now();
        shownCpuMs = processCpuMs();
        return MbResult::Ok;
    }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }

    QStringList texts;
    bool verbose = false;
    Clock::time_point answered, shown;
    double answeredCpuMs = 0, shownCpuMs = 0;
};

} // namespace bench
