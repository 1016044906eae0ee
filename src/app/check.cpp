// The check command: the adapter's facts, the connect request speed by
// speed, then the walk of the picture directory.
#include "app/check.h"

#include <cstdint>

#include "app/download.h"
#include "app/program.h"
#include "app/walk.h"
#include "camera/commands.h"
#include "common/text.h"
#include "port/port.h"

namespace {

// The speeds the tool has, by SpeedSelector, in the order they are tried
// after the chosen one.
constexpr int SPEED_SELECTORS[] = {3, 2, 1};

// Connect requests at one speed before it is ruled out: a camera just
// switched on often misses the first.
constexpr int CONNECTS_PER_SPEED = 2;

// What trying one speed found.
enum SpeedAnswer {
    SPEED_ANSWERS,     // the camera answered the connect request
    SPEED_SILENT,      // it did not, however often it was asked
    SPEED_DEVICE_GONE  // the device went: no speed can be tried any more
};

void print_device() {
    text_print(TEXT_CHECK_DEVICE, port_device_name());
    const PortAdapter* adapter = port_adapter();
    if (adapter->driver[0] != '\0') {
        text_print(TEXT_CHECK_DRIVER, adapter->driver);
    }
    if (adapter->vendor[0] != '\0') {
        text_print(TEXT_CHECK_USB_ID, adapter->vendor, adapter->product);
    }
    if (adapter->latency_ms >= 0) {
        text_print(TEXT_CHECK_LATENCY, adapter->latency_ms);
    }
}

// The connect request at a speed, sent once more at once when it goes
// unanswered; the line is set up for the speed first unless it is the one
// the port was opened at. The speed's line tells the answer, unless the
// device went before one came: the speed was not really tried then.
SpeedAnswer try_speed(int speed_selector, bool set_up) {
    bool answered = false;
    if (!set_up || port_change_speed(speed_selector) >= 0) {
        for (int sent = 0; sent < CONNECTS_PER_SPEED && !answered && !port_lost();
             ++sent) {
            // A reply that came whole proves the speed, whatever it said.
            answered = cam_connect() >= 0 || cam_heard();
        }
    }
    if (!answered && port_lost()) {
        return SPEED_DEVICE_GONE;
    }
    const int baud = static_cast<int>(port_baud_for_selector(speed_selector));
    text_print(answered ? TEXT_CHECK_ANSWERS : TEXT_CHECK_SILENT, baud);
    return answered ? SPEED_ANSWERS : SPEED_SILENT;
}

// The pictures of the picture directory, walked and counted as getall
// takes them: their number when the walk read the directory to its end,
// else -1 after the walk message (after the cd message when the camera did
// not change to it: no walk then).
int count_pictures() {
    char name[APP_NAME_BUFFER_SIZE];
    WalkStep step = WALK_FAILED;
    int pictures = 0;
    if (cam_change_dir(APP_PICTURE_DIRECTORY) >= 0) {
        walk_begin("");
        while ((step = walk_next(name)) == WALK_NAME) {
            if (is_picture_name(name)) {
                ++pictures;
            }
        }
    }
    walk_tell_end(step);
    return step == WALK_END ? pictures : -1;
}

}  // namespace

int check_camera(int speed_selector) {
    print_device();
    const std::uint32_t chosen = port_baud_for_selector(speed_selector);
    int found = speed_selector;
    SpeedAnswer answer = try_speed(speed_selector, false);
    for (const int other : SPEED_SELECTORS) {
        if (answer == SPEED_SILENT && port_baud_for_selector(other) != chosen) {
            found = other;
            answer = try_speed(other, true);
        }
    }
    if (answer == SPEED_DEVICE_GONE) {
        return APP_EXIT_PORT_ERROR;
    }
    if (answer == SPEED_SILENT) {
        text_print(TEXT_CHECK_NONE);
        return APP_EXIT_NO_ANSWER;
    }
    const int pictures = count_pictures();
    // A device gone in the walk ends the check with the walk's message.
    if (!port_lost()) {
        const std::uint32_t baud = port_baud_for_selector(found);
        if (pictures >= 0) {
            text_print(TEXT_CHECK_FOUND, static_cast<int>(baud), pictures);
        } else {
            text_print(TEXT_CHECK_SPEED, static_cast<int>(baud));
        }
        if (baud != chosen) {
            text_print(TEXT_CHECK_USE_SPEED, found);
        }
    }
    cam_disconnect();
    return port_lost() ? APP_EXIT_PORT_ERROR : APP_EXIT_OK;
}
