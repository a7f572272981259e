// Download of one recording that a device keeps, frame by frame.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/Time.h"

namespace Quelto::Storage {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. The order is: attach the procedures, set the range, start; stop ends the download. The client owns
// the reader; destroy does nothing.
class XL_PLATFORM_API IMediaFileReader : public Component::IUnknown {
public:
    // Receives each frame with the reader's state table: "Type" 3 for a valid frame, 0 for an invalid one and 4
    // (with an empty frame) for the end of the download, and "RemoteChan", the channel. It runs on a library
    // thread.
    using FrameProc = Bascor::TFunction2<void, const Json::Value&, const Stream::CMediaFrame&>;

    // Hands out recording readers. A factory registers under iid() for a protocol's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "MediaFileReader" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IMediaFileReader::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The recording reader of the calling user's device; null without one.
        virtual IMediaFileReader* instance() = 0;

    private:
        std::string m_classID;
    };

    // "MediaFileReader", the name that recording-reader factories register under.
    static const char* iid() { return "MediaFileReader"; }

    ~IMediaFileReader() override;

    // Attaches a frame procedure; attaching it again answers true.
    virtual bool attach(const FrameProc& proc);
    // Detaches it without waiting for a call in progress; the int is not read.
    virtual bool detach(const FrameProc& proc, int);
    // The range to download, as the device's local times.
    virtual bool setTimeRange(const Bascor::CTime& start, const Bascor::CTime& end);
    // The download speed; the library's readers store it and download at the device's pace.
    virtual bool setSpeed(float speed);
    // Opens the download of the range. `options` may hold "RemoteChan", the device channel; the name is not
    // read.
    virtual bool start(const char* name, const Json::Value& options);
    // Ends the download.
    virtual bool stop();
    // Reserved.
    virtual bool reserved7();
    // Reserved.
    virtual bool reserved8();
    // Reserved.
    virtual bool reserved9();
    // Reserved.
    virtual bool reserved10();
};

}  // namespace Quelto::Storage
