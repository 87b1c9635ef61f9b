// get-my-tarnik-id: shows this computer's HWID in one small window and puts it on the clipboard.

#include "ui/qt/Startup.h"

#include <QApplication>

#include <utility>

using namespace tarnik;

int main(int argc, char** argv)
{
    if (const int status = Startup::CommandLine(argc, argv); status >= 0)
        return status;
    Startup::Prepare();
    Startup::Closed closed;
    {
        Startup::ExitWatch watch; // outlives the application object
        QApplication application(argc, argv);
        closed = Startup::Run(application);
        watch.Watch(closed);
    }
    return Startup::Finish(std::move(closed));
}
