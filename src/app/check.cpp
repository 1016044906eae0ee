// The check command: the adapter's facts, then the connect request speed by
// speed.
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

// Whether the camera answers the connect request at a speed; the line is
// set up for it first unless it is the one the port was opened at.
bool answers_at(int speed_selector, bool set_up) {
    const bool answered =
        (!set_up || port_change_speed(speed_selector) >= 0) && cam_connect() >= 0;
    const int baud = static_cast<int>(port_baud_for_selector(speed_selector));
    text_print(answered ? TEXT_CHECK_ANSWERS : TEXT_CHECK_SILENT, baud);
    return answered;
}

// The entries of the picture directory.
int count_pictures() {
    char name[APP_NAME_BUFFER_SIZE];
    cam_change_dir(APP_PICTURE_DIRECTORY);
    walk_begin("");
    int count = 0;
    while (walk_next(name) == WALK_NAME) {
        ++count;
    }
    return count;
}

}  // namespace

int check_camera(int speed_selector) {
    print_device();
    const std::uint32_t chosen = port_baud_for_selector(speed_selector);
    int found = answers_at(speed_selector, false) ? speed_selector : 0;
    for (const int other : SPEED_SELECTORS) {
        if (found == 0 && port_baud_for_selector(other) != chosen &&
            answers_at(other, true)) {
            found = other;
        }
    }
    if (found == 0) {
        text_print(TEXT_CHECK_NONE);
        return APP_EXIT_NO_ANSWER;
    }
    const int pictures = count_pictures();
    const std::uint32_t baud = port_baud_for_selector(found);
    text_print(TEXT_CHECK_FOUND, static_cast<int>(baud), pictures);
    if (baud != chosen) {
        text_print(TEXT_CHECK_USE_SPEED, found);
    }
    cam_disconnect();
    return APP_EXIT_OK;
}
