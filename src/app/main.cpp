// The one executable: subcommands for scripted use, otherwise the app.

#include <QApplication>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "base/NotificationCenter.h"
#include "platform/linux/QtExecutor.h"
#include "platform/linux/XdgAutostart.h"
#include "settings/Config.h"

namespace {

int runApp(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(murmurly::APP_NAME);
    QApplication::setQuitOnLastWindowClosed(false);

    murmurly::platform::QtExecutor executor;
    murmurly::Executor::setShared(&executor);
    murmurly::NotificationCenter notifications(executor.main());
    murmurly::NotificationCenter::setShared(&notifications);
    static murmurly::platform::XdgAutostart autostart;

    murmurly::Config::Options options;
    options.mainQueue = &executor.main();
    options.notifications = &notifications;
    options.loginItems = &autostart;
    murmurly::Config::installShared(std::make_unique<murmurly::Config>(std::move(options)));
    murmurly::Config::shared().log(std::string(murmurly::APP_NAME) + " " + murmurly::Config::appVersion() +
                                   " started");

    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (const auto* command = murmurly::app::findCommand(argv[1])) {
            std::vector<std::string> args(argv + 2, argv + argc);
            murmurly::app::CommandIO io{std::cin, std::cout, std::cerr};
            return command->run(args, io);
        }
    }
    return runApp(argc, argv);
}
