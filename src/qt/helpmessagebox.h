// The box that answers "-?" and "--help": the program's name, version and usage line, and behind
// its details button the node's option help followed by the options only the GUI understands.
// GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

namespace GUIUtil {

class HelpMessageBox : public QMessageBox
{
    Q_OBJECT

public:
    explicit HelpMessageBox(QWidget* parent = nullptr);

    // Runs the box modally (through PromptSeam) until the user closes it.
    void showHelp();
    // Header, node options and UI options as UTF-8 on standard output.
    void printToStandardOutput();

    const QString& header() const { return headerText; }
    const QString& coreOptions() const { return coreOptionsText; }
    const QString& uiOptions() const { return uiOptionsText; }

private:
    QString headerText;
    QString coreOptionsText;
    QString uiOptionsText;
};

}  // namespace GUIUtil
