// One run of the tool: parse, open the port, connect, one command,
// disconnect, close, exit.
#include "app/program.h"

#include <cstdlib>

#include "app/cmdline.h"
#include "app/download.h"
#include "camera/commands.h"
#include "common/text.h"
#include "port/port.h"

void list_directory(const char* directory) {
    char name[APP_NAME_BUFFER_SIZE];
    if (cam_dir_first(directory, name) != 0) {
        return;
    }
    text_print(TEXT_LIST_FIRST, name);
    while (cam_dir_next(name) == 0) {
        text_print(TEXT_LIST_NEXT, name);
    }
    text_print(TEXT_LINE_END);
}

void run_program(int argc, char** argv) {
    text_init();
    const RunConfig config = parse_command_line(argc, argv);

    port_init();
    if (port_open(config.port_number, config.speed_selector, APP_BYTE_SIZE,
                  APP_READ_INTERVAL_MS, APP_READ_TOTAL_CONSTANT_MS,
                  APP_WRITE_TOTAL_CONSTANT_MS) < 0) {
        text_print(TEXT_PORT_OPEN_ERROR);
        port_shutdown();
        std::exit(APP_EXIT_PORT_ERROR);
    }

    cam_connect();
    switch (config.command_index) {
        case COMMAND_DIR:
            list_directory(config.option1 != nullptr ? config.option1 : "");
            break;
        case COMMAND_GET:
            get_one_picture(config.option1, config.option2, config.jpeg_mode);
            break;
        case COMMAND_GETALL:
            get_all_pictures(config.jpeg_mode);
            break;
        default:
            break;
    }
    cam_disconnect();
    port_close();
    port_shutdown();
    std::exit(APP_EXIT_OK);
}
