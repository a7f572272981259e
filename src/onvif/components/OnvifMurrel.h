// Device control of an ONVIF device. Only reboot reaches the device; every other operation answers true at
// once and leaves its output arguments as the host gave them, so a host keeps its own values.
#pragma once

#include <string>

#include "xenolink/IMurrel.h"
#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

class COnvifMurrel final : public Quelto::Manager::IMurrel {
public:
    explicit COnvifMurrel(const Quelto::Component::ServerInfo& info);
    ~COnvifMurrel() override;

    // The client owns the object: destroy does nothing.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    bool config(const Json::Value& configuration) override;
    bool exit() override;
    bool restart() override;
    bool shutdown() override;
    // Sends the device-management Reboot; true when the device accepted it.
    bool reboot() override;
    bool beep(unsigned int frequency, unsigned int duration) override;
    bool getProcessInfo(std::string& info) override;
    bool reserved8(std::string& text) override;
    bool getDeviceType(std::string& type) override;
    bool getHardwareVersion(std::string& version) override;
    bool getSerialNo(std::string& serial) override;
    bool getCPUCount(unsigned int& count) override;
    bool getCPUUsage(unsigned int cpu, unsigned int& usage) override;
    bool reserved14(unsigned int cpu, unsigned int& value) override;
    bool getContextSwitches(unsigned int cpu, unsigned int& switches) override;
    bool getMemoryInfo(unsigned int& total, unsigned int& free) override;
    bool getLocalNo(unsigned int& number) override;
    bool getMachineName(std::string& name) override;
    bool getProductDefinition(const char* name, Json::Value& definition) override;
    bool setProductDefinition(const char* name, const Json::Value& definition) override;
    bool getExitTime(Quelto::Bascor::CTime& time) override;
    bool getExitState(int& state) override;
    bool isAppAutoStart(bool& autoStart) override;
    bool setState(const char* state) override;
    bool getSystemInfo(Json::Value& info) override;
    bool reserved26(Json::Value& value) override;
    bool reserved27(Json::Value& value) override;
    bool reserved28(Json::Value& value) override;
    bool reserved29() override;

private:
    const Quelto::Component::ServerInfo m_serverInfo;
};

}  // namespace RPC::Onvif
