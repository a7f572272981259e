#include "Device.h"

namespace xlhost {

Device::Device(const Target& target) : m_target(target) {
    m_client = Quelto::Component::createClient(Quelto::Component::ClassID(m_target.classId), m_target.info);
    if (m_client.empty())
        throw Failure("no protocol serves class ID " + m_target.classId);
    if (m_target.login && !m_client->login())
        throw Failure("login to " + name() + " failed");
}

Device::~Device() {
    if (!m_client.empty())
        m_client->logout();
}

std::string Device::name() const { return m_target.info.address + ":" + std::to_string(m_target.info.port); }

}  // namespace xlhost
