#include "app/VantikApp.h"
#include "cli/Terminal.h"
#include "platform/OpenFiles.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    OpenFiles::raiseLimit();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    const auto request = Terminal::request(arguments);
    if (!request)
        return VantikApp::main(argc, argv);
    Terminal::leaveLink(argv);

    // The command line writes only its own output; Qt's diagnostics (a TLS
    // backend warning, say) would break the promise that standard error
    // carries nothing but progress and problems.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QCoreApplication app(argc, argv);
    // Started from the running loop, so that exit() is seen even when the
    // request finishes without waiting.
    QTimer::singleShot(0, &app, [request] {
        [](Terminal::Request request) -> QCoro::Task<> {
            const int code = co_await Terminal::run(request);
            QCoreApplication::exit(code);
        }(*request);
    });
    return app.exec();
}
