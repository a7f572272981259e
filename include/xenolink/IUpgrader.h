// Firmware upgrade of one device: the host prepares, hands the image over in pieces and starts the upgrade.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"

namespace Quelto::Manager {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. The client owns the upgrader; destroy does nothing. The host does not append or prepare while an
// upload runs.
class XL_PLATFORM_API IUpgrader : public Component::IUnknown {
public:
    // Told the upgrade's state whenever it changes, as {"State", "Progress", "File"}: "State" one of
    // "Preparing", "NotEnoughMemory", "Upgrading", "Succeeded" (progress 100), "Failed", "Cancelled", and
    // "Progress" from 0 to 100. It may run on a library thread.
    using StateProc = Bascor::TFunction1<void, const Json::Value&>;

    // Hands out upgraders. A factory registers under iid() for a protocol's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "Upgrader" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IUpgrader::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The upgrader of the calling user's device; null without one.
        virtual IUpgrader* instance() = 0;

    private:
        std::string m_classID;
    };

    // "Upgrader", the name that upgrader factories register under.
    static const char* iid() { return "Upgrader"; }

    ~IUpgrader() override;

    // Starts a new upgrade: empties the image and asks the device how it takes firmware. False while an upgrade
    // is uploading, and when the image buffer cannot be had ("NotEnoughMemory").
    virtual bool prepare();
    // Appends `length` bytes to the image. An image reaches at most 16 MiB less one byte; a piece beyond that
    // fails with "NotEnoughMemory" and drops the whole image, and so does appending before prepare.
    virtual bool appendData(const unsigned char* data, unsigned int length);
    // Takes the image from a file; the library's upgraders take images only through appendData.
    virtual bool setFile(const char* path);
    // Abandons the upgrade ("Cancelled") and drops the image.
    virtual bool cancel();
    // Starts the upgrade after the delay the device asked for; the int is not read. The outcome reaches the
    // state procedures, and the image is dropped afterwards, so every upgrade begins with prepare. False, with
    // the image dropped, for an empty image or a delay the library cannot read.
    virtual bool execute(int);
    // Writes the present state record into `state`.
    virtual bool getState(Json::Value& state);
    // Attaches a state procedure; false when it is attached already or 32 are.
    virtual bool attachState(const StateProc& proc);
    // Detaches it; false when it was not attached.
    virtual bool detachState(const StateProc& proc);
};

}  // namespace Quelto::Manager
