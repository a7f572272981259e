// The settings of one device, read and written as named configuration tables.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"

namespace Quelto::Manager {

// Every configuration manager speaks the same table names and layouts, so a host treats all devices alike:
// "Base", "Capability", "Encode", "VideoWidget", "VideoColor", "MotionDetect", "Network", "ChannelTitle",
// "TimeSync", "BlindDetect", and per protocol a few more ("Image", "VideoCover", "Profiles",
// "RemoteChnProfiles" for ONVIF). "RemoteChannel" (int, from 0) names the video channel of a table that
// concerns one; "Encode" holds per channel "MainFormat" and "ExtraFormat" arrays whose element 0 is the stream's
// "Video" settings.
//
// Every operation that a manager does not offer sets the thread's last error to kErrorNotSupported and answers
// false (or 0). A table name that a manager does not handle is refused with false and leaves the last error
// alone. The client owns the manager; destroy does nothing.
class XL_PLATFORM_API IConfigManager : public Component::IUnknown {
public:
    // Told a table's new content and answers a verdict through the int.
    using ChangeProc = Bascor::TFunction2<void, const Json::Value&, int&>;

    // Hands out configuration managers. A factory registers under iid() for a protocol's or brand's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "ConfigManager" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IConfigManager::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The configuration manager of the calling user's device; null without such a device.
        virtual IConfigManager* instance() = 0;

    private:
        std::string m_classID;
    };

    // "ConfigManager", the name that configuration-manager factories register under.
    static const char* iid() { return "ConfigManager"; }

    ~IConfigManager() override;

    // Applies a whole configuration.
    virtual bool config(Json::Value& configuration);
    // Deletes the stored configuration file.
    virtual bool deleteFile();
    // Saves the configuration to its file.
    virtual bool saveFile();
    // Fills the table `name` from the device, in place: keys the host put in first ("RemoteChannel" above all)
    // stay in it. False for a null or unknown name, or when the device does not answer.
    virtual bool getConfig(const char* name, Json::Value& table);
    // Writes the table `name` to the device; true when the device took it. A manager may report more through
    // `result` (1 after an Arecont "Encode" write); the last int is an options word that no manager reads.
    virtual bool setConfig(const char* name, const Json::Value& table, int& result, int options);
    // Reads the default of a table.
    virtual bool getDefault(const char* name, Json::Value& table);
    // Replaces the default of a table.
    virtual bool setDefault(const char* name, const Json::Value& table);
    // Attaches a procedure that is told the table's changes.
    virtual bool attach(const char* name, ChangeProc proc);
    // Reserved.
    virtual bool reserved9();
    // Attaches a procedure that verifies the table's changes before they are made.
    virtual bool attachVerify(const char* name, ChangeProc proc);
    // Reserved.
    virtual bool reserved11();
    // Restores the tables named in `names`.
    virtual bool restore(const Json::Value& names, int& result);
    // Restores every table except those named in `names`.
    virtual bool restoreExcept(const Json::Value& names, int& result);
    // Reserved.
    virtual bool reserved14();
    // Reserved; answers 0.
    virtual int reserved15();
    // Reserved; answers 0.
    virtual int reserved16();
    // Reserved.
    virtual bool reserved17();
    // Detaches a procedure that attach attached.
    virtual bool detach(const char* name, ChangeProc proc);
    // Detaches a procedure that attachVerify attached.
    virtual bool detachVerify(const char* name, ChangeProc proc);
};

}  // namespace Quelto::Manager
