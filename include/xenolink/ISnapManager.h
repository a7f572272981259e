// Still pictures of a device's channels, delivered as frames of the private frame format.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"

namespace Quelto::Snapshot {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. The manager holds one procedure at a time and has no lock of its own: a host calls one manager from
// one thread at a time. The client owns the manager; destroy does nothing.
class XL_PLATFORM_API ISnapManager : public Component::IUnknown {
public:
    // Receives each picture: an empty parameter object and a frame of the private frame format ("QLAV", frame
    // type 251, a JPEG picture) with stream type 4. It runs on the thread that called snapshot.
    using PictureProc = Bascor::TFunction2<void, const Json::Value&, const Stream::CMediaFrame&>;

    // Hands out snapshot managers. A factory registers under iid() for a protocol's or brand's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "SnapManager" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return ISnapManager::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The snapshot manager of the calling user's device; null without one.
        virtual ISnapManager* instance() = 0;

    private:
        std::string m_classID;
    };

    // "SnapManager", the name that snapshot-manager factories register under.
    static const char* iid() { return "SnapManager"; }

    ~ISnapManager() override;

    // Reserved; the library's snapshot managers answer true.
    virtual bool reserved1();
    // Reserved; the library's snapshot managers answer true.
    virtual bool reserved2();
    // Reserved.
    virtual bool reserved3(int, int);
    // Takes `count` pictures of `channel`, one after the other, and hands each to the attached procedure
    // before the next is fetched. False at the first picture that cannot be fetched; pictures delivered until
    // then stay delivered. A picture whose size cannot be read is dropped and the call goes on.
    virtual bool snapshot(int channel, int count);
    // Makes `proc` the procedure that receives the pictures, replacing the one before; `parameters` is not
    // read.
    virtual bool attach(const Json::Value& parameters, const PictureProc& proc);
    // Drops the procedure, whichever is given.
    virtual bool detach(const Json::Value& parameters, const PictureProc& proc);
};

}  // namespace Quelto::Snapshot
