#pragma once
#include "data/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>

// Answers message boxes for tests: records every request and replies with the
// next queued answer (OK / Yes when none is queued). Installed while alive.
//
// By default a box is answered at once, without an event loop. With
// `withEventLoop` each box is a real modal window for `openMs`: it takes the
// activation and the keyboard as it opens, and its event loop runs, so that what waits
// in the queue is delivered while it is up, as with a real box. The
// scripted answer then closes it; a key that closes it first (Enter,
// Escape) gives its own answer and is recorded in `closedByKey`.
class ScriptedBoxes : public MessageBoxes {
  public:
    // Who activates the window again once a box has closed.
    enum class Reactivation {
        Platform, // whatever the window system does
        AtOnce,   // the window the box blocked, before the caller goes on
    };

    ScriptedBoxes() { m_previous = setMessageBoxes(this); }
    ~ScriptedBoxes() override { setMessageBoxes(m_previous); }

    void answerNext(MbResult answer) { m_answers.push_back(answer); }
    MbResult show(const MessageRequest& request) override {
        shown.append(request);
        MbResult answer = request.buttons == MbButtons::YesNo ? MbResult::Yes : MbResult::Ok;
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        if (withEventLoop)
            runOpen(request, answer);
        if (onAnswered)
            onAnswered(request);
        return answer;
    }
    QStringList texts() const {
        QStringList out;
        for (const auto& r : shown)
            out << r.text;
        return out;
    }
    void clear() { shown.clear(); }

    QList<MessageRequest> shown;
    bool withEventLoop = false;
    int openMs = 30;
    Reactivation reactivation = Reactivation::Platform;
    QStringList closedByKey;
    // Runs once a box is closed, before the code that showed it goes on.
    std::function<void(const MessageRequest&)> onAnswered;

  private:
    void runOpen(const MessageRequest& request, MbResult& answer) {
        constexpr int kScripted = 2; // a code no key gives
        auto* owner = qobject_cast<QWidget*>(request.owner);
        const QPointer<QWidget> blocked = owner ? owner->window() : QApplication::activeWindow();
        QDialog box(owner ? owner->window() : nullptr);
        box.setWindowTitle(request.caption);
        auto* ok = new QPushButton(QStringLiteral("OK"), &box);
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
        QTimer::singleShot(openMs, &box, [&box] { box.done(kScripted); });
        // A box takes the keyboard as it opens, before anything waiting in
        // the queue is delivered.
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QApplication::setActiveWindow(&box);
        const int code = box.exec();
        if (code != kScripted) {
            closedByKey << request.text;
            const bool yes = code == QDialog::Accepted;
            switch (request.buttons) {
            case MbButtons::Ok:
                answer = MbResult::Ok;
                break;
            case MbButtons::YesNo:
                answer = yes ? MbResult::Yes : MbResult::No;
                break;
            case MbButtons::OkCancel:
                answer = yes ? MbResult::Ok : MbResult::Cancel;
                break;
            }
        }
        if (reactivation == Reactivation::AtOnce && blocked)
            QApplication::setActiveWindow(blocked);
    }

    std::deque<MbResult> m_answers;
    MessageBoxes* m_previous = nullptr;
};
