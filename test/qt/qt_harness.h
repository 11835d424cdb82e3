// What every GUI test shares. The test program's main (qt_test_main.cpp) runs under a
// QApplication, offscreen, in UTC and the C.UTF-8 locale; before each test it points the settings
// store, HOME and the XDG folders at a fresh temporary folder, clears the option map, and makes
// every modal dialog and save-file question that no test answers fail the test. Tests answer
// them with the recorders below and write pictures with SaveScreenshot.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <ostream>
#include <vector>

class QTimer;
class QWidget;

// Failure messages show texts as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace qttest {

// The current test's temporary folder (settings store, HOME, XDG_CONFIG_HOME, XDG_DATA_HOME).
QString ScratchFolder();

// One modal run the GUI asked for.
struct Prompt
{
    QString className;  // the dialog's class, "QMessageBox" for message boxes
    QString title;
    QString text;  // a message box's text, empty for other dialogs
};

// Answers every modal dialog while it lives: runs answer (default: QMessageBox::Ok for a message
// box, QDialog::Accepted for any other dialog) and records what was asked.
class PromptRecorder
{
public:
    explicit PromptRecorder(std::function<int(QDialog*)> answer = nullptr);
    ~PromptRecorder();
    PromptRecorder(const PromptRecorder&) = delete;
    PromptRecorder& operator=(const PromptRecorder&) = delete;

    const std::vector<Prompt>& prompts() const { return m_prompts; }
    void clear() { m_prompts.clear(); }

private:
    std::function<int(QDialog*)> m_answer;
    std::vector<Prompt> m_prompts;
};

// Answers the save-file question with fileName and selectedFilter while it lives, and records the
// questions' captions, folders and filters.
class SaveFileNameRecorder
{
public:
    SaveFileNameRecorder(QString fileName, QString selectedFilter);
    ~SaveFileNameRecorder();
    SaveFileNameRecorder(const SaveFileNameRecorder&) = delete;
    SaveFileNameRecorder& operator=(const SaveFileNameRecorder&) = delete;

    struct Question
    {
        QString caption;
        QString dir;
        QString filter;
    };
    const std::vector<Question>& questions() const { return m_questions; }

private:
    QString m_fileName;
    QString m_selectedFilter;
    std::vector<Question> m_questions;
};

// Restores the guards that fail a test on an unanswered prompt (the recorders do on destruction).
void InstallUnansweredPromptGuards();

// A 10 ms timer on the GUI thread that records the longest gap between its ticks while it lives:
// a GUI thread that waits on something shows as a long gap.
class LagProbe
{
public:
    LagProbe();
    ~LagProbe();
    LagProbe(const LagProbe&) = delete;
    LagProbe& operator=(const LagProbe&) = delete;

    qint64 longestGapMs() const { return m_nLongestGap; }

private:
    QElapsedTimer m_clock;
    QTimer* m_timer;
    qint64 m_nLastTick = 0;
    qint64 m_nLongestGap = 0;
};

// Writes the widget's picture to <build>/artifacts/screenshots/<name>.png: the real window when
// the tests run on a display (QT_QPA_PLATFORM=xcb under Xvfb), else an offscreen grab. Returns
// the file's path, empty when it could not be written.
QString SaveScreenshot(QWidget* widget, const QString& name);

}  // namespace qttest
