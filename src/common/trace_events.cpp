// The trace's events and their words; see trace_events.h.
#include "common/trace_events.h"

namespace {

const char* const SOURCE_WORDS[] = {"app", "cam", "link", "port"};

// In the order of TraceEvent, which the build checks.
constexpr TraceEventWords TRACE_EVENTS[] = {
    {TRACE_APP_TRACE, TRACE_APP, "trace"},
    {TRACE_APP_PROGRAM, TRACE_APP, "program"},
    {TRACE_APP_ARGS, TRACE_APP, "args"},
    {TRACE_APP_TEXTS, TRACE_APP, "texts"},
    {TRACE_APP_RUN, TRACE_APP, "run"},
    {TRACE_APP_PRINT, TRACE_APP, "print"},
    {TRACE_APP_SAVE, TRACE_APP, "save"},
    {TRACE_APP_SIGNAL, TRACE_APP, "signal"},
    {TRACE_APP_EXIT, TRACE_APP, "exit"},
    {TRACE_PORT_DEVICE, TRACE_PORT, "device"},
    {TRACE_PORT_OPEN_FAILED, TRACE_PORT, "open-failed"},
    {TRACE_PORT_SETTINGS, TRACE_PORT, "settings"},
    {TRACE_PORT_ADAPTER, TRACE_PORT, "adapter"},
    {TRACE_PORT_WRITE, TRACE_PORT, "write"},
    {TRACE_PORT_READ, TRACE_PORT, "read"},
    {TRACE_PORT_TIMEOUT, TRACE_PORT, "timeout"},
    {TRACE_PORT_ERROR, TRACE_PORT, "error"},
    {TRACE_PORT_LINE_ERRORS, TRACE_PORT, "line-errors"},
    {TRACE_PORT_RECOVER, TRACE_PORT, "recover"},
    {TRACE_PORT_PURGE, TRACE_PORT, "purge"},
    {TRACE_PORT_SPEED, TRACE_PORT, "speed"},
    {TRACE_PORT_GONE, TRACE_PORT, "gone"},
    {TRACE_PORT_CLOSE, TRACE_PORT, "close"},
    {TRACE_LINK_FRAME, TRACE_LINK, "frame"},
    {TRACE_LINK_SKIPPED, TRACE_LINK, "skipped"},
    {TRACE_LINK_FRAME_CUT, TRACE_LINK, "frame-cut"},
    {TRACE_LINK_FRAME_OVERLONG, TRACE_LINK, "frame-overlong"},
    {TRACE_LINK_FRAME_SHORT, TRACE_LINK, "frame-short"},
    {TRACE_LINK_NAK, TRACE_LINK, "nak"},
    {TRACE_LINK_REPLY, TRACE_LINK, "reply"},
    {TRACE_LINK_RESEND, TRACE_LINK, "resend"},
    {TRACE_LINK_RESET, TRACE_LINK, "reset"},
    {TRACE_LINK_GIVE_UP, TRACE_LINK, "give-up"},
    {TRACE_CAM_CONNECT, TRACE_CAM, "connect"},
    {TRACE_CAM_DISCONNECT, TRACE_CAM, "disconnect"},
    {TRACE_CAM_CD, TRACE_CAM, "cd"},
    {TRACE_CAM_FIRST, TRACE_CAM, "first"},
    {TRACE_CAM_NEXT, TRACE_CAM, "next"},
    {TRACE_CAM_OPEN, TRACE_CAM, "open"},
    {TRACE_CAM_CLOSE, TRACE_CAM, "close"},
    {TRACE_CAM_READ, TRACE_CAM, "read"},
    {TRACE_CAM_FILE, TRACE_CAM, "file"},
};

constexpr bool events_in_order() {
    int i = 0;
    for (const TraceEventWords& row : TRACE_EVENTS) {
        if (row.event != i++) {
            return false;
        }
    }
    return i == TRACE_EVENT_COUNT;
}
static_assert(events_in_order(), "TRACE_EVENTS is out of step with TraceEvent");

}  // namespace

const char* trace_source_word(TraceSource source) { return SOURCE_WORDS[source]; }

const TraceEventWords& trace_event_words(TraceEvent event) { return TRACE_EVENTS[event]; }
