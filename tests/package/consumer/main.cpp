// A host written against the installed headers alone: it registers a factory of its own, creates a client,
// finds an interface object by class ID for the current user and calls an operation the object lacks.
#include <cstdio>
#include <thread>

#include "xenolink/IClient.h"
#include "xenolink/IPtz.h"

using namespace Quelto;

namespace {

// Leaves gotoPreset to the interface's own body, which is the call main makes at the end.
class Ptz : public Comm::IPtz {
public:
    // The object is a member of Client and goes away with it, so there is nothing to free here.
    void destroy() override {}
    Bascor::CVersion getVersion() override { return {"ConsumerPtz", 1, 0, 0, nullptr, nullptr}; }
};

class Client : public Component::IClient {
public:
    // Matches the new in ClientFactory::create.
    void destroy() override { delete this; }
    Bascor::CVersion getVersion() override { return {"ConsumerClient", 1, 0, 0, nullptr, nullptr}; }
    bool login() override { return true; }
    Ptz ptz;
};

class ClientFactory : public Component::IClient::IFactory {
public:
    ClientFactory() { registerFactory(iid()); }
    ~ClientFactory() override { unregisterFactory(iid()); }
    const char* getClassID() override { return "Consumer"; }
    Component::IClient* create(const Component::ServerInfo&) override { return new Client; }
};

class PtzFactory : public Comm::IPtz::IFactory {
public:
    PtzFactory() : IFactory("Consumer") {}
    // Hands out a pointer into the current user's client. The local reference ends on return, so
    // the object lives only as long as somebody else holds that client, as main does. With no
    // client, or one of another type, the cast gives null and the caller gets an empty reference.
    Comm::IPtz* instance(int) override {
        Component::TComPtr<Component::IClient> client;
        Component::getComponentObject(client, Component::IClient::getCurrentUserID(), Component::ClassID("Consumer"),
                                      Component::ServerInfo::none);
        auto* mine = dynamic_cast<Client*>(client.get());
        return mine != nullptr ? &mine->ptz : nullptr;
    }
};

}  // namespace

int main() {
    // Both factories are declared before the references below, so they are destroyed after them.
    ClientFactory clients;
    PtzFactory ptzs;

    Component::ServerInfo camera;
    camera.address = "127.0.0.1";
    auto client = Component::createClient(Component::ClassID("Consumer"), camera);
    if (client.empty() || !client->login()) {
        std::puts("no client");
        return 1;
    }
    auto ptz =
        Component::getComponentInstance<Comm::IPtz>(Component::ClassID("Consumer"), Component::ServerInfo::none, 0);
    if (ptz.empty()) {
        std::puts("no PTZ for the current user");
        return 1;
    }
    // The lookup serves the current user: a thread that made no client finds none.
    bool emptyElsewhere = false;
    // Joined at once, so the flag is written before it is read.
    std::thread([&] {
        emptyElsewhere =
            Component::getComponentInstance<Comm::IPtz>(Component::ClassID("Consumer"), Component::ServerInfo::none, 0)
                .empty();
    }).join();
    if (!emptyElsewhere) {
        std::puts("a PTZ for a thread without a client");
        return 1;
    }
    // Cleared first, so that the code read after gotoPreset comes from that call and not from an
    // earlier lookup.
    Bascor::setLastError(0);
    const bool moved = ptz->gotoPreset(3);
    const int error = Bascor::getLastError();
    std::printf("gotoPreset: %s, last error 0x%08X\n", moved ? "true" : "false", static_cast<unsigned>(error));
    // Exit status 0 needs both: the call refused, and the reason given as not supported.
    return !moved && error == Bascor::kErrorNotSupported ? 0 : 1;
}
