/*
 * Puts handlers into PromptSeam so that a modal dialog or save-file question in a GUI test is
 * answered by code instead of waiting for a user. The recorders install handlers bound to
 * themselves, and their destructors install the failing guards, not whatever handler was there
 * before, so recorders of one kind do not nest. Apart from that, it saves widget pictures and
 * measures how long the event loop goes without a timer tick.
 */
#include "qt/qt_harness.h"

#include "qt/promptseam.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace qttest {

namespace {
Prompt Describe(QDialog* dialog)
{
    Prompt prompt;
    prompt.className = QString::fromLatin1(dialog->metaObject()->className());
    prompt.title = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        prompt.text = box->text();
    return prompt;
}
}  // namespace

void InstallUnansweredPromptGuards()
{
    PromptSeam::setDialogHandler([](QDialog* dialog) {
        const Prompt prompt = Describe(dialog);
        ADD_FAILURE() << "unanswered modal " << prompt.className.toStdString() << " \""
                      << prompt.title.toStdString() << "\": " << prompt.text.toStdString();
        return static_cast<int>(QDialog::Rejected);
    });
    PromptSeam::setSaveFileNameHandler(
        [](QWidget*, const QString& caption, const QString&, const QString&, QString*) {
            // ADD_FAILURE does not return, so it can stand in a lambda that must still give back a
            // value.
            ADD_FAILURE() << "unanswered save-file question \"" << caption.toStdString() << "\"";
            // A null name is what a cancelled file dialog gives.
            return QString();
        });
}

PromptRecorder::PromptRecorder(std::function<int(QDialog*)> answer) : m_answer(std::move(answer))
{
    // The handler keeps a pointer to this recorder, so the recorder must stay in place until its
    // destructor replaces the handler.
    PromptSeam::setDialogHandler([this](QDialog* dialog) {
        m_prompts.push_back(Describe(dialog));
        if (m_answer)
            return m_answer(dialog);
        // Message boxes report a standard button, other dialogs an accept or reject code.
        if (qobject_cast<QMessageBox*>(dialog))
            return static_cast<int>(QMessageBox::Ok);
        return static_cast<int>(QDialog::Accepted);
    });
}

PromptRecorder::~PromptRecorder()
{
    InstallUnansweredPromptGuards();
}

SaveFileNameRecorder::SaveFileNameRecorder(QString fileName, QString selectedFilter)
    : m_fileName(std::move(fileName)), m_selectedFilter(std::move(selectedFilter))
{
    PromptSeam::setSaveFileNameHandler([this](QWidget*, const QString& caption, const QString& dir,
                                              const QString& filter, QString* pSelectedFilter) {
        m_questions.push_back({caption, dir, filter});
        if (pSelectedFilter)
            *pSelectedFilter = m_selectedFilter;
        return m_fileName;
    });
}

SaveFileNameRecorder::~SaveFileNameRecorder()
{
    InstallUnansweredPromptGuards();
}

QString SaveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = QStringLiteral(PELMORA_SCREENSHOT_DIR);
    if (!QDir().mkpath(folder))
        return QString();
    QPixmap picture;
    QWindow* window = widget->windowHandle();
    // Grabbing from the screen needs a native, visible top-level window; otherwise the widget
    // paints itself into the picture.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && widget->isVisible() &&
        widget->isWindow() && window && window->screen()) {
        picture = window->screen()->grabWindow(widget->winId());
    } else {
        picture = widget->grab();
    }
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (picture.isNull() || !picture.save(path, "PNG"))
        return QString();
    return path;
}

LagProbe::LagProbe() : m_timer(new QTimer())
{
    m_clock.start();
    QObject::connect(m_timer, &QTimer::timeout, [this] {
        // Ticks at 10, 20 and 250 ms give 230. A stall counts only once the next tick has run.
        m_nLongestGap = std::max(m_nLongestGap, m_clock.elapsed() - m_nLastTick);
        m_nLastTick = m_clock.elapsed();
    });
    m_timer->start(10);
}

LagProbe::~LagProbe()
{
    // Deleting the timer also ends the connection whose lambda uses this object.
    delete m_timer;
}

}  // namespace qttest
