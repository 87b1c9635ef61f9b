// get-my-tarnik-id: shows this computer's HWID in one small window and puts it on the clipboard.

#include "ui/qt/Startup.h"

#include <QApplication>

using namespace tarnik;

int main(int argc, char** argv)
{
    if (const int status = Startup::CommandLine(argc, argv); status >= 0)
        return status;
    Startup::Prepare();
    int status;
    {
        QApplication application(argc, argv);
        status = Startup::Run(application);
    }
    Startup::Finish();
    return status;
}
