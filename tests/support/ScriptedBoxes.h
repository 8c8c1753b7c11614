#pragma once
#include "data/MessageBox.h"

#include <QList>
#include <deque>

// Answers message boxes for tests: records every request and replies with the
// next queued answer (OK / Yes when none is queued). Installed while alive.
class ScriptedBoxes : public MessageBoxes {
  public:
    ScriptedBoxes() { m_previous = setMessageBoxes(this); }
    ~ScriptedBoxes() override { setMessageBoxes(m_previous); }

    void answerNext(MbResult answer) { m_answers.push_back(answer); }
    MbResult show(const MessageRequest& request) override {
        shown.append(request);
        if (m_answers.empty())
            return request.buttons == MbButtons::YesNo ? MbResult::Yes : MbResult::Ok;
        const MbResult answer = m_answers.front();
        m_answers.pop_front();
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

  private:
    std::deque<MbResult> m_answers;
    MessageBoxes* m_previous = nullptr;
};
