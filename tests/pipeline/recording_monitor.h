// A job front end for tests: every question a prescan or scan asks is answered OK and kept, with
// its caption ("caption: text", Asked) and without (Texts). Jobs ask from their worker threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "pipeline/job_monitor.h"

namespace qtest {

class RecordingJobMonitor : public OrvikJobMonitor {
public:
    Answer AskUser(const wxString& text, const wxString& caption, Buttons) override
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_texts.push_back(text.ToStdString());
        m_asked.push_back((caption + ": " + text).ToStdString());
        return AnswerOk;
    }
    std::vector<std::string> Asked()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_asked;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts, m_asked;
};

}  // namespace qtest
