// A scripted stand-in for the serial port, linked in place of the real one
// by the unit tests of the layers above it.
//
// It replays the camera's side as a script of read results (bytes, a
// time-out, a failure), records every block the host writes and every
// port_recover, and can be told to take only part of the next write.
// When the script has run out, every read times out. A block is recorded
// whole, as the host asked for it, also when a limit cut the write short;
// port_recover counts but does not discard the script. Open, close, init,
// shutdown and release simply succeed; no open ever fails. A change of speed
// is recorded and succeeds; the adapter is one the system shows nothing of,
// unless a test sets one.
//
//   script_port_reset          empty script and records, no write limit,
//                              no responder
//   script_port_feed           append bytes the camera sends
//   script_port_feed_timeout   append one read that times out (result 0)
//   script_port_feed_failure   append one read that fails (result -1)
//   script_port_feed_loss      append one read that finds the device gone:
//                              from it on reads fail, writes take nothing
//                              and are not recorded, port_lost is true
//   script_port_lose           the device goes now, as at such a read (for
//                              a stand-in of a layer above the link)
//   script_port_limit_write    the next write takes only this many bytes
//   script_port_on_write       call a function with every block written (it
//                              may feed the reply); empty function to stop
//   script_port_writes         every block written, in order
//   script_port_recovers       how many times port_recover was called
//   script_port_unread         script entries not yet read
//   script_port_speeds         the speed selector of every port_change_speed
//   script_port_set_adapter    what port_adapter gives
#pragma once

#include <functional>
#include <vector>

#include "port/port.h"
#include "support/bytes.h"

// The stand-in's functions are global, as the port functions it replaces.
using support::Bytes;

void script_port_reset();
void script_port_feed(const Bytes& bytes);
void script_port_feed_timeout();
void script_port_feed_failure();
void script_port_feed_loss();
void script_port_lose();
void script_port_limit_write(int accepted);
void script_port_on_write(std::function<void(const Bytes&)> responder);
const std::vector<Bytes>& script_port_writes();
int script_port_recovers();
int script_port_unread();
const std::vector<int>& script_port_speeds();
void script_port_set_adapter(const PortAdapter& adapter);
