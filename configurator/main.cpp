// vornaconfig: edits the VORNA server's settings in the settings store and tests the
// mail server, the database, the text file and the domain group with the server's code.
#include <QApplication>
#include <iostream>

#include "configurator/configurator_sheet.hpp"
#include "configurator/notice_boxes.hpp"
#include "configurator/start_settings.hpp"
#include "platform/environment.hpp"
#include "platform/registry.hpp"

#include "common/conventional_options.hpp"
#include "common/program_help.hpp"

int main(int argc, char** argv) {
    using namespace vorna;
    // Answered before Qt starts, so they work without a display.
    if (auto code = vorna::AnswerConventionalOption("vornaconfig", argc, argv,
                                                    vorna::ConfigHelpText(), std::cout)) {
        return *code;
    }
    // Qt would abort with a core dump; a server without a desktop has vornareg.
    if (!platform::HasGraphicalDisplay()) {
        std::cerr << "vornaconfig: no display to show its window on (DISPLAY and "
                     "WAYLAND_DISPLAY are not set). Run it in a desktop session, or edit the "
                     "settings with vornareg on a server without one.\n";
        return 1;
    }
    QApplication app(argc, argv);
    const auto path = platform::RegistryStore::DefaultPath();
    std::shared_ptr<platform::RegistryStore> store;
    try {
        store = platform::RegistryStore::Open(path);
    } catch (const platform::RegistryError& error) {
        configurator::MakeNoticeBox(
            configurator::StoreOpenFailedNotice(path.string(), error.what()), nullptr)
            ->exec();
        return 1;
    }
    configurator::ConfiguratorSheet sheet(store, configurator::ReadStartSettings(*store));
    // Whichever way the sheet closes, the restart notice follows and the program ends
    // with -1.
    QObject::connect(&sheet, &configurator::ConfiguratorSheet::Done, &app,
                     [&app] { app.exit(-1); });
    sheet.show();
    return app.exec();
}
