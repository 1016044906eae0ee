// The events of the trace (-T): every line the tool writes is one of them,
// one row each of the table TRACE_EVENTS in trace_events.cpp, which gives
// its source (the layer that reports it) and its word, as docs/trace.md
// names them. A line is begun by its event alone (trace_begin, trace.h), so
// that the events the tool writes are this table, which a test holds
// against the document; a new event is a new row, in the enum and in the
// table at the same place (the build refuses a table out of step).
//
//   TraceSource        which layer reports an event; the second word of
//                      every line
//   TraceEvent         the events, by source
//   trace_source_word  a source's word: app, cam, link, port
//   trace_event_words  an event's source and word
//
// Results: the words are constant texts that live for the whole run.
#pragma once

enum TraceSource { TRACE_APP, TRACE_CAM, TRACE_LINK, TRACE_PORT };

enum TraceEvent {
    // app: the program, what it printed and saved, its end
    TRACE_APP_TRACE,
    TRACE_APP_PROGRAM,
    TRACE_APP_ARGS,
    TRACE_APP_TEXTS,
    TRACE_APP_RUN,
    TRACE_APP_PRINT,
    TRACE_APP_SAVE,
    TRACE_APP_SIGNAL,
    TRACE_APP_EXIT,
    // port: the serial line
    TRACE_PORT_DEVICE,
    TRACE_PORT_OPEN_FAILED,
    TRACE_PORT_SETTINGS,
    TRACE_PORT_ADAPTER,
    TRACE_PORT_WRITE,
    TRACE_PORT_READ,
    TRACE_PORT_TIMEOUT,
    TRACE_PORT_ERROR,
    TRACE_PORT_LINE_ERRORS,
    TRACE_PORT_RECOVER,
    TRACE_PORT_PURGE,
    TRACE_PORT_SPEED,
    TRACE_PORT_GONE,
    TRACE_PORT_CLOSE,
    // link: frames and the request exchange
    TRACE_LINK_FRAME,
    TRACE_LINK_SKIPPED,
    TRACE_LINK_FRAME_CUT,
    TRACE_LINK_FRAME_OVERLONG,
    TRACE_LINK_FRAME_SHORT,
    TRACE_LINK_NAK,
    TRACE_LINK_REPLY,
    TRACE_LINK_RESEND,
    TRACE_LINK_RESET,
    TRACE_LINK_GIVE_UP,
    // cam: the camera's commands
    TRACE_CAM_CONNECT,
    TRACE_CAM_DISCONNECT,
    TRACE_CAM_CD,
    TRACE_CAM_FIRST,
    TRACE_CAM_NEXT,
    TRACE_CAM_OPEN,
    TRACE_CAM_CLOSE,
    TRACE_CAM_READ,
    TRACE_CAM_FILE,
    TRACE_EVENT_COUNT
};

struct TraceEventWords {
    TraceEvent event;
    TraceSource source;
    const char* word;
};

const char* trace_source_word(TraceSource source);
const TraceEventWords& trace_event_words(TraceEvent event);
