// The clients that the framework created, each filed under a user ID of its own, and the current user of each
// thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "xenolink/IClient.h"

namespace Quelto::Component::Detail {

class CClientTable {
public:
    static CClientTable& instance();

    // Files a client under a new user ID (a client filed already keeps its own) and answers the ID. IDs come from
    // a counter and are never given twice.
    int file(IClient& client, std::string classID, const ServerInfo& info);
    // Removes a client that is being destroyed; its per-user objects are dropped afterwards.
    void unfile(IClient& client);

    // The client filed under the user, with a reference for the caller; null when there is none, when it is of
    // another class ID (`classID` null: any), or when its last reference is gone and it is being destroyed.
    IClient* find(int userID, const std::string* classID);
    // The client of the class ID made for the same address, port, device ID and login session as `info`, with a
    // reference for the caller: the preferred user's when it matches, else the one filed first.
    IClient* findDevice(const std::string& classID, const ServerInfo& info, int preferredUser);

    static int currentUser();
    static void setCurrentUser(int userID);

private:
    struct Entry {
        IClient* client;
        std::string classID;
        ServerInfo info;
    };

    static bool sameDevice(const ServerInfo& a, const ServerInfo& b);

    std::mutex m_mutex;
    std::map<int, Entry> m_clients;
    int m_lastUserID = 0;
};

}  // namespace Quelto::Component::Detail
