// The check command: first contact with a camera, on a port already open.
//
// check_camera prints the device and what the system shows of its adapter
// that a user can act on (driver, USB vendor and product, latency timer),
// then sends the connect request at the chosen speed and, while the camera
// does not answer, at the other two, the fastest first; before each further
// speed the line is set up afresh and its queues are emptied, so that no byte
// of a wrong speed reaches the next try. A speed is ruled out only when the
// request went unanswered twice in a row (a camera just switched on often
// misses the first); each speed tried prints whether the camera answered. Any
// reply frame to the connect request with a right checksum counts as an
// answer, whatever its control byte (a resend or a reset asked for until the
// exchange gives up, an unknown code, whose messages the exchange prints as
// ever), so that check goes on as after a data reply. At the first speed that
// answers, the camera is changed to the picture directory and the directory
// is walked (walk.h): when the walk read it to its end, the speed and the
// number of pictures getall would take (names ending in upper-case ".PMP")
// are printed; otherwise the walk message where the walk ended (after the cd
// message when the cd failed) and the speed alone. The -B switch to use
// follows when that was not the chosen speed, and the camera is disconnected.
// Once the port finds the device gone, check tries nothing more and prints
// nothing of its own after that: no line for the speed whose connect the loss
// cut short, no result; the device's line comes before the walk message, or
// alone at the end of the run.
//
//   check_camera  the whole check for a speed selector (1, 2 or 3); returns
//                 the exit code: APP_EXIT_OK when a speed answered,
//                 APP_EXIT_NO_ANSWER when none did, APP_EXIT_PORT_ERROR when
//                 the device went
#pragma once

int check_camera(int speed_selector);
