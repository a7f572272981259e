// A video decoder channel of a device, which the host feeds with media packets.
#pragma once

#include <string>

#include "xenolink/Component.h"
#include "xenolink/Packet.h"

namespace Quelto::Media {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false or null. The client owns the decoder; destroy does nothing.
class XL_PLATFORM_API IDevVideoDec : public Component::IUnknown {
public:
    // Hands out decoder channels. A factory registers under iid() for a protocol's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "DevVideoDec" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IDevVideoDec::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The decoder of `channel` of the calling user's device, once that device is logged in; null otherwise.
        virtual IDevVideoDec* instance(int channel) = 0;

    private:
        std::string m_classID;
    };

    // "DevVideoDec", the name that decoder factories register under.
    static const char* iid() { return "DevVideoDec"; }

    ~IDevVideoDec() override;

    // Reserved; answers null.
    virtual Component::IUnknown* reserved1();
    // Reserved.
    virtual bool reserved2();
    // Reserved.
    virtual bool reserved3();
    // Asks the device to open the channel and waits (a few seconds at most) until it named the port that
    // takes the packets.
    virtual bool start();
    // Closes the channel on the device.
    virtual bool stop();
    // Reserved; the GB28181 decoder answers true.
    virtual bool reserved6();
    // Reserved; the GB28181 decoder answers true.
    virtual bool reserved7(int);
    // Sends one packet to the device as it stands: the host supplies it in the form the device decodes.
    virtual bool putPacket(Memory::CPacket& packet);
    // Reserved.
    virtual bool reserved9();
    // Reserved.
    virtual bool reserved10();
    // Reserved.
    virtual bool reserved11();
    // Reserved.
    virtual bool reserved12();
};

}  // namespace Quelto::Media
