// One run of the tool: parse, open the port, connect, one command,
// disconnect, close, exit.
#include "app/program.h"

#include <cstdlib>

#include "app/check.h"
#include "app/cmdline.h"
#include "app/download.h"
#include "app/process.h"
#include "app/run_trace.h"
#include "app/walk.h"
#include "camera/commands.h"
#include "common/text.h"
#include "port/port.h"

void list_directory(const char* directory) {
    char name[APP_NAME_BUFFER_SIZE];
    walk_begin(directory);
    bool listed = false;
    WalkStep step;
    while ((step = walk_next(name)) == WALK_NAME) {
        walk_list(name);
        listed = true;
    }
    if (listed) {
        text_print(TEXT_LINE_END);
    }
    walk_tell_end(step);
}

namespace {

// The reasons a port does not open that have words of the tool's own; any
// other is told in the system's words.
struct ReasonText {
    PortFailure failure;
    TextId text;
};
constexpr ReasonText REASON_TEXTS[] = {
    {PORT_FAILURE_MISSING, TEXT_REASON_MISSING},
    {PORT_FAILURE_PERMISSION, TEXT_REASON_PERMISSION},
    {PORT_FAILURE_BUSY, TEXT_REASON_BUSY},
    {PORT_FAILURE_NOT_SERIAL, TEXT_REASON_NOT_SERIAL},
};

// The second line of a failed open: the device, and why it did not open.
void report_port_failure() {
    const char* reason = port_failure_text();
    for (const ReasonText& known : REASON_TEXTS) {
        if (known.failure == port_failure()) {
            reason = text_chosen(known.text);
            break;
        }
    }
    text_print(TEXT_PORT_DEVICE, port_device_name(), reason);
}

// What a command lost with the device at the connect request: told as an
// unplug inside the command tells it, the walk's message for dir and
// getall (which saved nothing, so it has no count), the picture's for get.
void tell_command_lost(const RunConfig& config) {
    if (config.command_index != COMMAND_GET) {
        walk_tell_end(WALK_FAILED);
    } else if (config.option1 != nullptr) {
        text_print(TEXT_OPEN_FAILED, config.option1);
    }
}

// The command of a run on the open port; its exit code. check makes its
// own connections; every other command runs between one connect and one
// disconnect, whatever the camera does, unless the device went at the
// connect: then nothing more is asked of it.
int run_command(const RunConfig& config) {
    if (config.command_index == COMMAND_CHECK) {
        return check_camera(config.speed_selector);
    }
    const Status connected = cam_connect();
    if (port_lost()) {
        tell_command_lost(config);
        return APP_EXIT_OK;
    }
    // A camera that does not answer is told of; the command still runs.
    if (connected < 0) {
        text_print(TEXT_NO_ANSWER);
    }
    switch (config.command_index) {
        case COMMAND_DIR:
            list_directory(config.option1 != nullptr ? config.option1 : "");
            break;
        case COMMAND_GET:
            get_one_picture(config.option1, config.option2, config.jpeg_mode,
                            config.skip_existing);
            break;
        case COMMAND_GETALL:
            get_all_pictures(config.jpeg_mode, config.skip_existing);
            break;
        default:
            break;
    }
    cam_disconnect();
    return APP_EXIT_OK;
}

}  // namespace

void run_program(int argc, char** argv) {
    // Before anything else, so that the port can never land on a standard
    // descriptor; a run that cannot ensure it does not open the port.
    if (!process_prepare()) {
        std::exit(APP_EXIT_PORT_ERROR);
    }
    text_init();
    const RunConfig config = parse_arguments(argc, argv);
    start_run_trace(config, argc, argv);
    if (config.show_usage != 0) {
        text_print(TEXT_USAGE);
        end_run(APP_EXIT_OK);
    }

    port_init();
    port_use_device(config.device_path);
    if (port_open(config.port_number, config.speed_selector, APP_BYTE_SIZE,
                  APP_READ_INTERVAL_MS, APP_READ_TOTAL_CONSTANT_MS,
                  APP_WRITE_TOTAL_CONSTANT_MS) < 0) {
        text_print(TEXT_PORT_OPEN_ERROR);
        report_port_failure();
        port_shutdown();
        end_run(APP_EXIT_PORT_ERROR);
    }
    const int exit_code = run_command(config);
    port_close();
    port_shutdown();
    // A device that went away after the last message is still told of.
    text_release_notice();
    end_run(exit_code);
}
