// The one application object of the GUI benchmarks: widgets need a QApplication, the models any
// GUI application. Offscreen, made on first use and never destroyed: at exit Qt's own globals are
// gone before a static one's destructor would run. Its runtime folder is the process's own.
#pragma once

#include <QApplication>
#include <QByteArray>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <string>

// Points XDG_RUNTIME_DIR at the process's own runtime folder, made on first use and removed at
// exit: without it Qt makes a shared "runtime-<user>" folder under the temp folder and leaves it.
// Benchmarks that point it elsewhere for a while call this again to put it back.
inline void UseBenchRuntimeDir()
{
    struct Dir
    {
        boost::filesystem::path path =
            boost::filesystem::temp_directory_path() /
            boost::filesystem::unique_path("pelmora-bench-run-%%%%-%%%%");
        Dir()
        {
            boost::filesystem::create_directories(path);
            boost::filesystem::permissions(path, boost::filesystem::owner_all);
        }
        ~Dir()
        {
            boost::system::error_code ec;
            boost::filesystem::remove_all(path, ec);
        }
    };
    static Dir dir;
    setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
}

inline void EnsureGuiApplication()
{
    static QApplication* app = nullptr;
    if (!app) {
        UseBenchRuntimeDir();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pelmora-bench";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
}
