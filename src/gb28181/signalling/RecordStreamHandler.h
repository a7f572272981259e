// Playback and download of a device's recordings: "startRecReplay" and "startRecDown" invite one channel to
// send a recording of a time range ("Playback" or "Download" offer), "recReplayControl" steers a playback
// inside its dialog with MANSRTSP PLAY (scale and range) and PAUSE, and "stopRecReplay" and "stopRecDown" end
// the call with BYE. The MANSRTSP requests of all calls share one CSeq counter, from 1, for the life of the
// process.
#pragma once

#include <string>
#include <string_view>

#include "gb28181/signalling/MediaStreamHandler.h"

namespace RPC::GB28181 {

class CRecordStreamHandler : public CMediaStreamHandler {
public:
    // The INVITE; the device must have registered and its catalog must be complete. 0 sent, -1 not.
    int recordStreamHandler(const RecStreamRequest& request);
    // An INFO inside the request's dialog. 0 sent, -1 not (an unknown command sends nothing).
    int recControlHandler(const RecCtrlRequest& request);
    // BYE; the dialog leaves the channel's record even when the BYE cannot be sent. 0 sent, -1 not.
    int stopRecordStreamHandler(const StopStreamRequest& request);

    // The offer for the request with that session name and channel ID; "" when it cannot be built.
    static std::string buildRecordStreamPduContent(const RecStreamRequest& request, std::string_view session,
                                                   std::string_view channelId);
    // The MANSRTSP body of a "PLAY" or "PAUSE" request; "" for any other command. Takes a CSeq in any case.
    std::string buildRecCtrContent(const RecCtrlRequest& request);
};

}  // namespace RPC::GB28181
