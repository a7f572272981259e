// Two-way audio with a device: a call that sends the host's audio to it and receives its microphone.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/Packet.h"

namespace Quelto::VideoTalk {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. The usual order is invite, startRecv, any number of put, then stop for each procedure and hangup. The
// client owns the peer; destroy does nothing.
class XL_PLATFORM_API IVideoTalkPeer : public Component::IUnknown {
public:
    // Receives the device's audio, one frame at a time, on a library thread.
    using AudioProc = Bascor::TFunction1<void, const Stream::CMediaFrame&>;

    // Hands out talk peers. A factory registers under iid() for a class ID such as "GB28181.VideoTalkPeer".
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "VideoTalkPeer" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IVideoTalkPeer::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The talk peer of the calling user's device; null without one.
        virtual IVideoTalkPeer* create() = 0;

    private:
        std::string m_classID;
    };

    // "VideoTalkPeer", the name that talk-peer factories register under.
    static const char* iid() { return "VideoTalkPeer"; }

    ~IVideoTalkPeer() override;

    // Reserved.
    virtual bool reserved1();
    // Reserved.
    virtual bool reserved2();
    // Reserved.
    virtual bool reserved3();
    // Reserved.
    virtual bool reserved4();
    // Opens the call on `channel` (a decimal text). `options` may hold "Type": "Broadcast" sends audio to the
    // device only, "Talk" (the default) goes both ways. True once the call is up.
    virtual bool invite(const char* channel, const Json::Value& options);
    // Reserved.
    virtual bool reserved6();
    // Reserved.
    virtual bool reserved7();
    // Reserved.
    virtual bool reserved8();
    // Reserved.
    virtual bool reserved9();
    // Ends the call and releases its media.
    virtual bool hangup();
    // Attaches a procedure that receives the device's audio; the first one starts receiving.
    virtual bool startRecv(AudioProc proc);
    // Detaches it.
    virtual bool stop(AudioProc proc);
    // Sends one encoded audio packet to the device, as it stands.
    virtual bool put(const Memory::CPacket& packet);
};

}  // namespace Quelto::VideoTalk
