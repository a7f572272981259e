// The values that the streaming library's callers pass and receive: method and transport codes, session
// options, the messages a session posts to its owner, and the calendar time of a playback range.
#pragma once

namespace Quelto::Rivosvr {

// RTSP methods by the codes callers use; -1 asks for no keep-alive at all.
enum rtsp_method_t : int {
    RTSP_NONE = -1,
    RTSP_OPTIONS = 0,
    RTSP_DESCRIBE = 1,
    RTSP_SETUP = 2,
    RTSP_PLAY = 3,
    RTSP_PAUSE = 4,
    RTSP_TEARDOWN = 5,
    RTSP_SET_PARAMETER = 6,
    RTSP_GET_PARAMETER = 7,
};

// The method's name on the wire; null for a code that names none.
const char* methodName(rtsp_method_t method);

// How the media travels. UDP together with CLIENT_OPTION_MULTICAST_MODE asks the server for multicast.
enum rtp_protocol_t : int {
    RTP_OVER_TCP = 0,  // interleaved in the RTSP connection
    RTP_OVER_UDP = 1,
};

enum client_option_t : int {
    CLIENT_OPTION_MULTICAST_MODE = 4,
};

// Posted to the owner's handler, as the message of handle_message.
enum rtsp_message_t : long {
    MSG_RTSP_SETUP_READY = 0x1002,  // every track is set up; the owner may PLAY
    MSG_RTSP_PLAY_READY = 0x1004,
    MSG_RTSP_PAUSE_READY = 0x1008,
    // The session is over: the connection was refused or lost, the login failed, the server refused the
    // stream, or no media came for the idle time-out. Never posted for a session that its owner closed.
    MSG_RTSP_TEARDOWN = 0x1010,
};

// A calendar time as a clock range names it, taken as it is (no zone conversion).
struct UtcTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool isZero() const { return year == 0 && month == 0 && day == 0 && hour == 0 && minute == 0 && second == 0; }
};

}  // namespace Quelto::Rivosvr
