// The check command: first contact with a camera, on a port already open.
//
// check_camera prints the device and what the system shows of its adapter
// that a user can act on (driver, USB vendor and product, latency timer),
// then sends the connect request at the chosen speed and, while the camera
// does not answer, at the other two, the fastest first; before each further
// speed the line is set up afresh and its queues are emptied, so that no
// byte of a wrong speed reaches the next try. Each speed tried prints whether
// the camera answered. At the first that answers, the camera is changed to
// the picture directory and its entries are counted; the speed and the count
// are printed, with the -B switch to use when that was not the chosen speed,
// and the camera is disconnected. Any reply to the connect request counts as
// an answer.
//
//   check_camera  the whole check for a speed selector (1, 2 or 3); returns
//                 the exit code: APP_EXIT_OK when a speed answered,
//                 APP_EXIT_NO_ANSWER when none did
#pragma once

int check_camera(int speed_selector);
