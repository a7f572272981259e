// Device information and device control: reboot, shutdown and the device's own description.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Time.h"

namespace Quelto::Manager {

// Every operation that a device does not offer sets the thread's last error to kErrorNotSupported and answers
// false. Some device-control classes answer true or false without doing anything and without touching their
// output arguments, so a host keeps its own values on a true answer. The client owns the object; destroy does
// nothing.
class XL_PLATFORM_API IMurrel : public Component::IUnknown {
public:
    // Hands out device-control objects. A factory registers under iid() for a protocol's or brand's class ID.
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "Murrel" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IMurrel::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The device-control object of the calling user's device; null without one.
        virtual IMurrel* instance() = 0;

    private:
        std::string m_classID;
    };

    // "Murrel", the name that device-control factories register under.
    static const char* iid() { return "Murrel"; }

    ~IMurrel() override;

    // Applies a device configuration.
    virtual bool config(const Json::Value& configuration);
    // Ends the device's application.
    virtual bool exit();
    // Restarts the device's application.
    virtual bool restart();
    // Shuts the device down.
    virtual bool shutdown();
    // Reboots the device; true when it accepted the command.
    virtual bool reboot();
    // Sounds the device's buzzer.
    virtual bool beep(unsigned int frequency, unsigned int duration);
    // A description of the device's processes.
    virtual bool getProcessInfo(std::string& info);
    // Reserved; the ONVIF device control answers true and leaves the text alone.
    virtual bool reserved8(std::string&);
    // The device's type.
    virtual bool getDeviceType(std::string& type);
    // The hardware version.
    virtual bool getHardwareVersion(std::string& version);
    // The serial number.
    virtual bool getSerialNo(std::string& serial);
    // The number of processors.
    virtual bool getCPUCount(unsigned int& count);
    // The load of processor `cpu` in percent.
    virtual bool getCPUUsage(unsigned int cpu, unsigned int& usage);
    // Reserved; the ONVIF device control answers true and leaves the value alone.
    virtual bool reserved14(unsigned int, unsigned int&);
    // The context switches of processor `cpu`.
    virtual bool getContextSwitches(unsigned int cpu, unsigned int& switches);
    // The total and the free memory.
    virtual bool getMemoryInfo(unsigned int& total, unsigned int& free);
    // The device's local number.
    virtual bool getLocalNo(unsigned int& number);
    // The device's machine name.
    virtual bool getMachineName(std::string& name);
    // Reads the product definition `name`.
    virtual bool getProductDefinition(const char* name, Json::Value& definition);
    // Replaces the product definition `name`.
    virtual bool setProductDefinition(const char* name, const Json::Value& definition);
    // When the device's application last ended.
    virtual bool getExitTime(Bascor::CTime& time);
    // How the device's application last ended.
    virtual bool getExitState(int& state);
    // Whether the device's application starts on its own.
    virtual bool isAppAutoStart(bool& autoStart);
    // Sets the device's state.
    virtual bool setState(const char* state);
    // A description of the device's system.
    virtual bool getSystemInfo(Json::Value& info);
    // Reserved; the ONVIF device control answers true and leaves the value alone.
    virtual bool reserved26(Json::Value&);
    // Reserved; the ONVIF device control answers true and leaves the value alone.
    virtual bool reserved27(Json::Value&);
    // Reserved; the ONVIF device control answers true and leaves the value alone.
    virtual bool reserved28(Json::Value&);
    // Reserved; the ONVIF device control answers true.
    virtual bool reserved29();
};

}  // namespace Quelto::Manager
