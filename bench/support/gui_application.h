// The one application object of the GUI benchmarks: widgets need a QApplication, the models any
// GUI application. Offscreen, made on first use and never destroyed: at exit Qt's own globals are
// gone before a static one's destructor would run.
#pragma once

#include <QApplication>
#include <QByteArray>

inline void EnsureGuiApplication()
{
    static QApplication* app = nullptr;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pelmora-bench";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
}
