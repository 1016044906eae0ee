// A terminal's exclusive mode as the terminal itself reports it (POSIX), for
// the tests of the port, the line keeper and a run against a held line.
// Some systems cannot say: qemu-user, which runs the ARM builds' tests, does
// not pass TIOCGEXCL on to the kernel and answers ENOSYS, so neither a test
// nor the program under it can see the mode there (the mode itself is set
// and cleared as anywhere). A test whose claim rests on seeing it skips
// there, saying why.
//
//   exclusive                   whether the terminal open at fd is in
//                               exclusive mode (false when it cannot say)
//   exclusive_mode_unreported   empty when this system reports a terminal's
//                               exclusive mode, else why it cannot
#pragma once

#include <string>

namespace testkit {

bool exclusive(int fd);
std::string exclusive_mode_unreported();

}  // namespace testkit
