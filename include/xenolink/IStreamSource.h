// A live or recorded media stream of one device channel, and the factory base through which a host obtains one.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/MediaTypes.h"
#include "xenolink/Time.h"

namespace Quelto::Bascor {

// Only the seek origin of the framework's file class belongs to the host's interfaces.
class XL_PLATFORM_API CFile {
public:
    enum SeekPosition : int {
        kSeekBegin = 0,
        kSeekCurrent = 1,
        kSeekEnd = 2,
    };

    CFile() = delete;
};

}  // namespace Quelto::Bascor

namespace Quelto::Stream {

// Every operation that a source does not offer sets the thread's last error to kErrorNotSupported and answers
// false. The client that handed a source out owns it: destroy does nothing, and the source lives as long as the
// client. Asking the same client again for the same channel and stream type (or the same recording) gives the
// same source.
class XL_PLATFORM_API IStreamSource : public Component::IUnknown {
public:
    // Receives the stream's frames on one of the library's threads. An empty (invalid) frame tells that the
    // stream went down or the recording ended.
    using FrameProc = Bascor::TFunction1<void, const CMediaFrame&>;

    // Hands out stream sources. A factory registers under iid() for a class ID such as "Onvif.MediaRealStream"
    // (live) or "GB28181.MediaFileStream" (recordings), and serves the client of the calling host user. Every
    // operation answers null when the factory does not offer it, and leaves the last error alone.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "StreamSource" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IStreamSource::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // Reserved.
        virtual IStreamSource* reserved1(int, int);
        // Reserved.
        virtual IStreamSource* reserved2(int, int);
        // The source that plays back a recording. `path` names it as the recorded-stream factories expect, for
        // instance "2014-05-21 10:15:00;2014-05-21 11:00:00;RemoteChan:3" (start, end and device channel); the
        // int is not read.
        virtual IStreamSource* create(const std::string& path, int);
        // Reserved.
        virtual IStreamSource* reserved4(int);
        // The live source of a stream that the host names by its URL, on channel 0, main stream. `protocol` is
        // passed on to the source; -1 leaves the choice to it.
        virtual IStreamSource* instance(const char* url, int protocol);
        // The live source of a channel's stream. `urlRule` carries a URL template for devices whose stream URL
        // the host composes (the "General" brand); the other protocols ignore it.
        virtual IStreamSource* instance(int channel, StreamType type, const std::string& urlRule);

    private:
        std::string m_classID;
    };

    // "StreamSource", the name that stream-source factories register under.
    static const char* iid() { return "StreamSource"; }

    ~IStreamSource() override;

    // Attaches a frame procedure. The first one opens the stream; later ones share it, and attaching the same
    // procedure again changes nothing and answers true. False when the stream cannot be opened, and nothing
    // stays attached then.
    virtual bool start(const FrameProc& proc);
    // Detaches a procedure; the last one closes the stream. False when it was not attached. Once stop has
    // returned the procedure is not called again, unless stop was called from inside it.
    virtual bool stop(const FrameProc& proc);
    // Recordings: pauses the playback.
    virtual bool pause();
    // Recordings: plays on at the speed set last.
    virtual bool resume();
    // Recordings: the playback speed, 1.0 being real time. Some sources store it for the next resume or
    // seekBySeconds, others send it at once.
    virtual bool setSpeed(float speed);
    // Recordings: seeks by a position in the file.
    virtual bool seek(int offset, Bascor::CFile::SeekPosition origin);
    // Recordings: plays from `time` (the device's local time) to the end of the range.
    virtual bool seekByTime(const Bascor::CTime& time);
    // Recordings: steps single frames.
    virtual bool stepFrame(int count, bool forward);
    // Reserved.
    virtual bool reserved9();
    // Reserved.
    virtual bool reserved10();
    // Recordings: the playback state code, 0x110a0002 while the playback runs and (channel + 1) << 12 once the
    // device reported the end of the recording or the stream stayed silent.
    virtual bool getState(uint32_t& state);
    // Recordings: the source's options. "Url" gives the RTSP URL of the recording, for the sources that play
    // one; the range comes from the recording's path.
    virtual bool setOptions(const Json::Value& options);
    // Recordings: plays from `seconds` after the start of the range.
    virtual bool seekBySeconds(int seconds);
    // Recordings: replaces the range to play, as the device's local times.
    virtual bool setTimeRange(const Bascor::CTime& start, const Bascor::CTime& end);
    // Copies the running session's description (its SDP) into `buffer`, without a terminating zero. `length`
    // comes in as the buffer's capacity in bytes and goes out as the description's size, also when that does
    // not fit: then nothing is copied and the answer is false, so that the host can ask again with a buffer of
    // that size. False without a running session.
    virtual bool read(void* buffer, unsigned int& length);
    // Reserved.
    virtual bool reserved16();
    // Reserved.
    virtual bool reserved17();
    // Recordings: the time that is playing now.
    virtual bool getTime(Bascor::CTime& time);
    // Recordings: the playback speed.
    virtual bool getSpeed(float& speed);
};

}  // namespace Quelto::Stream

namespace Quelto::Component {

// Opens the live source of a channel through another class ID's live-stream factory ("Arecont.MediaRealStream"),
// for the client of the device's record or, with ServerInfo::none, of the current user. `out` is empty when no
// such factory is registered or it made nothing.
inline void createComponentObject(TComPtr<Stream::IStreamSource>& out, const int& channel, const int& streamType,
                                  const ClassID& classID, const ServerInfo& info) {
    out = getComponentInstance<Stream::IStreamSource>(
        classID, info, channel, static_cast<Stream::StreamType>(streamType), std::string("Quelto3"));
}

}  // namespace Quelto::Component
