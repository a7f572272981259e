// The ONVIF user manager: one per host user, kept in the framework's table of per-user objects. ONVIF devices
// are not asked about users, so every operation answers not supported.
#pragma once

#include <string>

#include "xenolink/IUserManager.h"

namespace RPC {

class COnvifUserManager final : public Quelto::Manager::IUserManager {
public:
    explicit COnvifUserManager(int userID) : m_userID(userID) {}

    // Leaves the table of per-user objects, so that it is no longer handed out, and goes once nobody holds it.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    int userID() const { return m_userID; }

private:
    ~COnvifUserManager() override = default;

    int m_userID;
};

namespace Onvif {

// Hands out the calling host user's ONVIF user manager, making it on first request. It needs no client.
class CUserManagerFactory final : public Quelto::Manager::IUserManager::IFactory {
public:
    explicit CUserManagerFactory(const char* classID) : IFactory(classID) {}
    Quelto::Manager::IUserManager* instance() override;
};

}  // namespace Onvif

}  // namespace RPC
