/*
 * Drives the component framework through a made-up protocol: ClientFactory makes FakeClients, and
 * WidgetFactory finds the current user's FakeClient again and asks it for one of the Widgets it
 * owns. A reference to a widget counts the widget and its client, so many tests follow both
 * counters through copies and releases. The hooks onCreate, onInstance and onDestroy let a test
 * run code, block or throw at the point where the framework has called out. FakeClient::destroyed
 * and g_order outlive a single test, so tests compare the first with an earlier reading and clear
 * the second. Factories are declared ahead of the references that depend on them, so they
 * unregister last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support/FailedEntry.h"
#include "support/RuntimeLogCapture.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"

using namespace Quelto::Component;
using Quelto::Bascor::CVersion;

namespace {

// A host-facing interface as the protocols' interfaces look: a registration name and a factory kind.
class IWidget : public IUnknown {
public:
    // The name under which factories of this interface register. It also appears in the warning
    // that the last test expects.
    static const char* iid() { return "Widget"; }
    class IFactory;
    virtual int channel() const = 0;
};

class IWidget::IFactory : public IFactoryUnknown {
public:
    virtual IWidget* instance(int channel) = 0;
};

std::vector<std::string> g_order;  // what was released or destroyed, for the tests that look at the order

class FakeClient;

// Owned by its client: destroy does nothing.
class Widget : public IWidget {
public:
    Widget(FakeClient* owner, int channel) : owner(owner), m_channel(channel) {}
    // Called when the last reference goes. It only records that, since the memory belongs to the
    // unique_ptr in FakeClient, and a later lookup of the channel gets the same object.
    void destroy() override { g_order.push_back("widget"); }
    CVersion getVersion() override { return {"Widget", 1, 0, 0, nullptr, nullptr}; }
    int channel() const override { return m_channel; }
    // A plain pointer is enough, because the client owns the widget and so outlives it.
    FakeClient* const owner;

private:
    const int m_channel;
};

class FakeClient : public IClient {
public:
    explicit FakeClient(const ServerInfo& info) : info(info) {}
    // The hook runs first, while the members are still intact, so it can make lookups of its own
    // in the middle of a destruction.
    ~FakeClient() override {
        if (onDestroy)
            onDestroy();
        g_order.push_back("client");
        ++destroyed;
    }
    void destroy() override { delete this; }
    CVersion getVersion() override { return {"FakeClient", 1, 0, 0, nullptr, nullptr}; }
    bool login() override { return true; }

    // Makes a widget on the first request for a channel and returns the same one afterwards. The
    // vector holds unique_ptrs, so growing it does not move the widgets, and pointers given out
    // stay valid until the client is destroyed.
    Widget* widget(int channel) {
        std::lock_guard lock(m_mutex);
        for (auto& w : m_widgets)
            if (w->channel() == channel)
                return w.get();
        return m_widgets.emplace_back(std::make_unique<Widget>(this, channel)).get();
    }

    const ServerInfo info;
    std::function<void()> onDestroy;
    // Counts over all tests in the process, hence the comparisons with a value read beforehand.
    static inline std::atomic<int> destroyed{0};

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Widget>> m_widgets;
};

class ClientFactory : public IClient::IFactory {
public:
    // The class ID is set before the factory registers, so getClassID has its answer ready as soon
    // as the factory can be found.
    explicit ClientFactory(std::string classID) : m_classID(std::move(classID)) { registerFactory(iid()); }
    ~ClientFactory() override { unregisterFactory(iid()); }
    const char* getClassID() override { return m_classID.c_str(); }
    // The count goes up before the hook runs, so an attempt that throws is counted too. The hook
    // runs before the new, so a throw leaves no client behind.
    IClient* create(const ServerInfo& info) override {
        ++created;
        if (onCreate)
            onCreate();
        return new FakeClient(info);
    }

    std::atomic<int> created{0};
    std::function<void()> onCreate;

private:
    const std::string m_classID;
};

// The road of every protocol's interface factory: the current user's client of its protocol, asked for the
// object, the reference dropped again.
class WidgetFactory : public IWidget::IFactory {
public:
    WidgetFactory() { registerFactory(IWidget::iid()); }
    ~WidgetFactory() override { unregisterFactory(IWidget::iid()); }
    const char* getClassID() override { return "Fake.MediaRealStream"; }
    // Returns a bare pointer and lets its own reference to the client go. The cast gives null for
    // an empty lookup, and that null makes the caller's reference empty.
    IWidget* instance(int channel) override {
        // Held while the hook runs, so a blocked hook also holds up other callers of this one
        // factory.
        Quelto::Bascor::CMutexGuard guard(m_mutex);
        if (onInstance)
            onInstance();
        TComPtr<IClient> client;
        getComponentObject(client, IClient::getCurrentUserID(), ClassID("Fake"), ServerInfo::none);
        auto* fake = dynamic_cast<FakeClient*>(client.get());
        return fake != nullptr ? fake->widget(channel) : nullptr;
    }

    std::function<void()> onInstance;

private:
    Quelto::Bascor::CMutex m_mutex;
};

// The addresses only tell devices apart, as nothing here connects to them. The session separates
// clients of the same address and port.
ServerInfo device(const char* address, unsigned session = 0) {
    ServerInfo info;
    info.address = address;
    info.port = 80;
    info.loginSession = session;
    return info;
}

// Goes through get() because a call with -> would make the client the current user, and reading an
// ID must not change that.
int userOf(const TComPtr<IClient>& client) {
    int id = 0;
    client.get()->getUserID(id);
    return id;
}

// With ServerInfo::none the current user's client serves the request, otherwise the client made
// for that device.
TComPtr<IWidget> widgetFor(const ServerInfo& info, int channel = 0) {
    return getComponentInstance<IWidget>(ClassID("Fake.MediaRealStream"), info, channel);
}

}  // namespace

TEST(ComponentFramework, HostCreatesAClientLogsInAndGetsAnObject) {
    ClientFactory clients("Fake");
    WidgetFactory widgets;

    TComPtr<IClient> client = createClient(ClassID("Fake"), device("127.0.0.2"));
    ASSERT_FALSE(client.empty());
    EXPECT_TRUE(client->login());
    // An ID of 0 means no user, which is also what a thread without a client reads.
    EXPECT_NE(userOf(client), 0);
    EXPECT_EQ(IClient::getCurrentUserID(), userOf(client)) << "a new client is the current user";

    TComPtr<IWidget> widget = widgetFor(ServerInfo::none, 3);
    ASSERT_FALSE(widget.empty());
    EXPECT_EQ(widget->channel(), 3);
    EXPECT_EQ(widget.client(), client.get());
    EXPECT_EQ(static_cast<Widget*>(widget.get())->owner, client.get());
}

TEST(ComponentFramework, FactoriesAreFoundByClassIDAndTheFirstRegisteredAnswers) {
    IClient* none = nullptr;
    auto first = std::make_unique<ClientFactory>("Fake");
    auto second = std::make_unique<ClientFactory>("Fake");
    ClientFactory other("Other");
    // The constructor has registered it already, so a second registration under the same name is
    // refused.
    EXPECT_FALSE(other.registerFactory(IClient::IFactory::iid())) << "registered twice";
    EXPECT_FALSE(other.unregisterFactory("NoSuchInterface"));

    // The last argument receives the client to which the found factory's objects belong. For a
    // client factory it stays null.
    EXPECT_EQ(getComponentFactory<IClient::IFactory>(ClassID("Fake"), ServerInfo::none, none), first.get());
    EXPECT_EQ(none, nullptr) << "a client factory's objects belong to nobody else";
    EXPECT_EQ(getComponentFactory<IClient::IFactory>(ClassID("Other"), ServerInfo::none, none), &other);
    EXPECT_EQ(getComponentFactory<IClient::IFactory>(ClassID("Missing"), ServerInfo::none, none), nullptr);

    // The temporary reference is released at the end of the statement, so this client is gone
    // before the factories are.
    EXPECT_TRUE(createClient(ClassID("Fake"), device("127.0.0.2")));
    EXPECT_EQ(first->created, 1);
    EXPECT_EQ(second->created, 0);

    first.reset();  // destruction unregisters
    EXPECT_EQ(getComponentFactory<IClient::IFactory>(ClassID("Fake"), ServerInfo::none, none), second.get());
    second.reset();
    EXPECT_EQ(getComponentFactory<IClient::IFactory>(ClassID("Fake"), ServerInfo::none, none), nullptr);
    EXPECT_TRUE(createClient(ClassID("Fake"), device("127.0.0.2")).empty());

    struct Forgetful : IClient::IFactory {  // never unregisters
        Forgetful() { registerFactory(iid()); }
        const char* getClassID() override { return "Forgetful"; }
        IClient* create(const ServerInfo&) override { return nullptr; }
    };
    { Forgetful f; }
    EXPECT_EQ(getComponentFactory<IClient::IFactory>(ClassID("Forgetful"), ServerInfo::none, none), nullptr)
        << "a destroyed factory is never found";
}

TEST(ComponentFramework, UserIDsComeFromACounterAndTheCurrentUserIsPerThread) {
    ClientFactory clients("Fake");
    WidgetFactory widgets;
    TComPtr<IClient> a = createClient(ClassID("Fake"), device("127.0.0.2"));
    TComPtr<IClient> b = createClient(ClassID("Fake"), device("127.0.0.3"));
    const int idA = userOf(a), idB = userOf(b);
    EXPECT_GT(idB, idA);
    EXPECT_EQ(IClient::getCurrentUserID(), idB);

    {
        TComPtr<IClient> gone = createClient(ClassID("Fake"), device("127.0.0.4"));
        // This client's ID is at least idB + 1, so an ID above idB + 1 for the next client proves
        // that the released one was not used again.
        EXPECT_GT(userOf(gone), idB);
    }
    TComPtr<IClient> c = createClient(ClassID("Fake"), device("127.0.0.4"));
    EXPECT_GT(userOf(c), idB + 1) << "a released client's ID is not given again";

    a.setAsCurrentUser();
    EXPECT_EQ(IClient::getCurrentUserID(), idA);
    (void)b->login();  // a call through the reference makes its client current
    EXPECT_EQ(IClient::getCurrentUserID(), idB);
    EXPECT_EQ(widgetFor(ServerInfo::none)->channel(), 0);
    EXPECT_EQ(IClient::getCurrentUserID(), idB);

    // Both start with values the test does not expect, so the checks pass only if the thread has
    // really written them.
    int seenByOther = -1;
    bool otherGotWidget = true;
    std::thread([&] {
        seenByOther = IClient::getCurrentUserID();
        otherGotWidget = !widgetFor(ServerInfo::none).empty();
        TComPtr<IClient> own = createClient(ClassID("Fake"), device("127.0.0.5"));
        EXPECT_EQ(IClient::getCurrentUserID(), userOf(own));
    }).join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_FALSE(otherGotWidget) << "a thread without a current user gets nothing";
    EXPECT_EQ(IClient::getCurrentUserID(), idB) << "another thread's client does not change this thread's user";
}

// A lookup that cannot get its memory leaves `out` empty once, and the same lookup made again finds the client.
TEST(ComponentFramework, ALookupThatCannotGetItsMemoryIsEmptyOnce) {
    ClientFactory clients("Fake");
    TComPtr<IClient> fake = createClient(ClassID("Fake"), device("127.0.0.4"));
    ASSERT_FALSE(fake.empty());
    // Starts out filled on purpose: a failed lookup that left it untouched would still equal fake
    // and pass for a success.
    TComPtr<IClient> out = fake;
    xltest::expectFailsOnceWithoutMemory("getComponentObject", [&] {
        getComponentObject(out, userOf(fake), ClassID("Fake"), ServerInfo::none);
        return out.get() == fake.get();
    });
}

TEST(ComponentFramework, ALookupThatFindsNoClientIsEmptyAndCountsNothing) {
    ClientFactory clients("Fake");
    ClientFactory others("Other");
    WidgetFactory widgets;
    TComPtr<IClient> fake = createClient(ClassID("Fake"), device("127.0.0.2"));
    Widget* w = static_cast<FakeClient*>(fake.get())->widget(1);
    // Neither get() nor widget() takes a reference, so these are the counts that the failed
    // lookups below must leave as they are.
    const int clientCount = fake.get()->referenceCount(), widgetCount = w->referenceCount();

    TComPtr<IClient> out;
    // IDs come from a rising counter and this client has the newest, so nothing is filed 1000
    // further on.
    getComponentObject(out, userOf(fake) + 1000, ClassID("Fake"), ServerInfo::none);
    EXPECT_TRUE(out.empty()) << "no client filed under that user";
    // Both factories make FakeClients, so a cast could not tell the two protocols apart. The class
    // ID has to decide.
    getComponentObject(out, userOf(fake), ClassID("Other"), ServerInfo::none);
    EXPECT_TRUE(out.empty()) << "the user's client is of another protocol";
    getComponentObject(out, userOf(fake), ClassID("Missing"), ServerInfo::none);
    EXPECT_TRUE(out.empty()) << "no client factory";

    TComPtr<IClient> other = createClient(ClassID("Other"), device("127.0.0.3"));  // now the current user
    EXPECT_TRUE(widgetFor(ServerInfo::none, 1).empty());
    EXPECT_TRUE(getComponentInstance<IWidget>(ClassID("Missing.MediaRealStream"), ServerInfo::none, 1).empty());
    EXPECT_EQ(fake.get()->referenceCount(), clientCount);
    EXPECT_EQ(w->referenceCount(), widgetCount);
    EXPECT_EQ(other.get()->referenceCount(), 2);
}

TEST(ComponentFramework, ComPtrCopiesAndReleasesExactly) {
    ClientFactory clients("Fake");
    WidgetFactory widgets;
    TComPtr<IClient> client = createClient(ClassID("Fake"), device("127.0.0.2"));
    IClient* c = client.get();
    // A client held by a single reference reads 2, and the counts below build on that.
    EXPECT_EQ(c->referenceCount(), 2);

    TComPtr<IWidget> w1 = widgetFor(ServerInfo::none, 1);
    IWidget* w = w1.get();
    EXPECT_EQ(w->referenceCount(), 1);
    // The widget's reference adds one to its client: 2 + 1 = 3. A reference left behind by
    // WidgetFactory::instance would show here as 4.
    EXPECT_EQ(c->referenceCount(), 3) << "the factory's own lookup left no reference behind";
    {
        TComPtr<IWidget> w2(w1);
        TComPtr<IWidget> w3;
        w3 = w2;
        // Three references to the widget now exist, and each also counts the client: 2 + 3 = 5.
        EXPECT_EQ(w->referenceCount(), 3);
        EXPECT_EQ(c->referenceCount(), 5);
        w3 = TComPtr<IWidget>();
        EXPECT_EQ(w->referenceCount(), 2);
        // Swapping and moving only change who holds the reference, so both counts stay the same.
        // After the swap w3 holds the widget, and swapping it with itself must not lose it.
        w2.swap(w3);
        w3.swap(w3);
        EXPECT_TRUE(w2.empty());
        EXPECT_EQ(w3.get(), w);
        TComPtr<IWidget> moved(std::move(w3));
        EXPECT_TRUE(w3.empty());
        EXPECT_EQ(w->referenceCount(), 2);
        EXPECT_EQ(c->referenceCount(), 4);
    }
    EXPECT_EQ(w->referenceCount(), 1);
    EXPECT_EQ(c->referenceCount(), 3);

    // A made instance of the wrong interface: the object is dropped, the client is kept and released later.
    Quelto::Component::Detail::CComponentHelper::addRef(c);
    TComPtr<IClient> wrong;
    // Takes over the client reference added just above, which is why the count reads 4 here and
    // returns to 3 once wrong is emptied. A widget is no IClient, so the object part stays empty.
    makeComponentInstance(wrong, w, c);
    EXPECT_TRUE(wrong.empty());
    EXPECT_EQ(wrong.client(), c);
    EXPECT_EQ(w->referenceCount(), 1);
    EXPECT_EQ(c->referenceCount(), 4);
    wrong = {};
    EXPECT_EQ(c->referenceCount(), 3);
}

TEST(ComponentFramework, TheLastReleaseDestroysTheClientAfterItsObject) {
    ClientFactory clients("Fake");
    WidgetFactory widgets;
    TComPtr<IClient> client = createClient(ClassID("Fake"), device("127.0.0.2"));
    // Read now, because the lookups below need the ID after the client reference is gone.
    const int id = userOf(client);
    TComPtr<IWidget> widget = widgetFor(ServerInfo::none);
    const int destroyedBefore = FakeClient::destroyed;

    client = {};
    EXPECT_EQ(FakeClient::destroyed, destroyedBefore) << "the widget's reference keeps its client";
    TComPtr<IClient> found;
    getComponentObject(found, id, ClassID("Fake"), ServerInfo::none);
    EXPECT_FALSE(found.empty());
    // This reference would otherwise keep the client alive past the widget's release.
    found = {};

    g_order.clear();
    widget = {};
    EXPECT_EQ(FakeClient::destroyed, destroyedBefore + 1);
    // The widget must be let go first, since it lies inside the client and would be gone once the
    // client is deleted.
    EXPECT_EQ(g_order, (std::vector<std::string>{"widget", "client"}));
    getComponentObject(found, id, ClassID("Fake"), ServerInfo::none);
    EXPECT_TRUE(found.empty()) << "a destroyed client is filed out";
    // The thread's current user ID may still name the old client, but no client is filed under it.
    EXPECT_TRUE(widgetFor(ServerInfo::none).empty());
}

TEST(ComponentFramework, ALookupRacingTheLastReleaseNeverReachesADestroyedClient) {
    ClientFactory clients("Fake");
    const int destroyedBefore = FakeClient::destroyed;
    // Repeated because which thread makes the last release depends on timing.
    for (int round = 0; round < 200; ++round) {
        TComPtr<IClient> client = createClient(ClassID("Fake"), device("127.0.0.2"));
        const int id = userOf(client);
        std::atomic<int> found{0};
        // Looks the client up over and over and ends when a lookup comes back empty. If it holds a
        // reference at the moment the main thread releases its own, the looker's release is the
        // last.
        std::thread looker([&] {
            for (;;) {
                TComPtr<IClient> out;
                getComponentObject(out, id, ClassID("Fake"), ServerInfo::none);
                if (out.empty())
                    return;
                EXPECT_TRUE(out->login());
                ++found;
            }
        });
        // Waits for at least one successful lookup, so that the release falls into the running
        // loop and not before it.
        ASSERT_TRUE(xltest::waitFor([&] { return found > 0; }));
        client = {};  // the last release, here or in the looker
        looker.join();
    }
    // Exactly one destruction per round: a lower number would be a leaked client, a higher one a
    // double release.
    EXPECT_EQ(FakeClient::destroyed, destroyedBefore + 200);
}

TEST(ComponentFramework, FactoriesAndClientsRunWithoutTheFrameworksLocks) {
    ClientFactory clients("Fake");
    WidgetFactory widgets;

    // A constructor that makes lookups of its own, and a destructor that does.
    clients.onCreate = [] { (void)widgetFor(ServerInfo::none); };
    TComPtr<IClient> first = createClient(ClassID("Fake"), device("127.0.0.2"));
    ASSERT_FALSE(first.empty());
    clients.onCreate = nullptr;
    // Starts as true, so false at the end also proves that the hook ran.
    bool lookupInDestructor = true;
    // The ID is captured by value because first is being emptied when the hook runs.
    static_cast<FakeClient*>(first.get())->onDestroy = [&, id = userOf(first)] {
        TComPtr<IClient> self;
        getComponentObject(self, id, ClassID("Fake"), ServerInfo::none);
        lookupInDestructor = !self.empty();
    };
    first = {};
    EXPECT_FALSE(lookupInDestructor) << "a client being destroyed is not found";

    // A factory blocked inside its call, as one that waits for a dead camera, holds up nobody else.
    TComPtr<IClient> blockedUser = createClient(ClassID("Fake"), device("127.0.0.3"));
    std::atomic<bool> inside{false}, release{false};
    widgets.onInstance = [&] {
        // Tells the main thread that the factory call has begun, then keeps it from returning
        // until release is set.
        inside = true;
        xltest::waitFor([&] { return release.load(); });
    };
    std::thread blocked([&] {
        // The current user belongs to a thread, so this one must choose the client that the main
        // thread created.
        blockedUser.setAsCurrentUser();
        EXPECT_FALSE(widgetFor(ServerInfo::none).empty());
    });
    ASSERT_TRUE(xltest::waitFor([&] { return inside.load(); }));
    // These calls do not go through WidgetFactory::instance, whose own mutex the blocked thread
    // holds. Only a lock of the framework could hold them up.
    TComPtr<IClient> second = createClient(ClassID("Fake"), device("127.0.0.4"));
    TComPtr<IClient> found;
    getComponentObject(found, userOf(blockedUser), ClassID("Fake"), ServerInfo::none);
    // The check of release shows that the factory call had not been let go when both answers
    // arrived.
    const bool servedMeanwhile = !second.empty() && !found.empty() && !release;
    // Must come before the join, which waits for the hook to return.
    release = true;
    blocked.join();
    EXPECT_TRUE(servedMeanwhile);
}

TEST(ComponentFramework, LookupsByDeviceRecordServeThatDevicesClient) {
    ClientFactory clients("Fake");
    ClientFactory others("Other");
    WidgetFactory widgets;
    TComPtr<IClient> a = createClient(ClassID("Fake"), device("127.0.0.2"));
    TComPtr<IClient> b = createClient(ClassID("Fake"), device("127.0.0.3"));
    TComPtr<IClient> bSession1 = createClient(ClassID("Fake"), device("127.0.0.3", 1));
    TComPtr<IClient> otherProtocol = createClient(ClassID("Other"), device("127.0.0.6"));
    const int created = clients.created;

    // With a current, a result of b can only come from the device record.
    a.setAsCurrentUser();
    TComPtr<IWidget> w = widgetFor(device("127.0.0.3"));
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.client(), b.get());
    EXPECT_EQ(IClient::getCurrentUserID(), userOf(a)) << "the current user is restored";
    EXPECT_EQ(widgetFor(device("127.0.0.3", 1)).client(), bSession1.get());
    EXPECT_TRUE(widgetFor(device("127.0.0.9")).empty()) << "no client for that device";
    EXPECT_TRUE(widgetFor(device("127.0.0.6")).empty()) << "that device's client is of another protocol";
    EXPECT_EQ(clients.created, created) << "lookups never create a client";

    // Two clients of one device: the current user's first, else the one made first.
    TComPtr<IClient> b2 = createClient(ClassID("Fake"), device("127.0.0.3"));
    // b2 is the newest client and so the current user, which puts it ahead of the older b. Once a
    // is current, neither of the two is preferred and b, made first, serves.
    EXPECT_EQ(widgetFor(device("127.0.0.3")).client(), b2.get());
    a.setAsCurrentUser();
    EXPECT_EQ(widgetFor(device("127.0.0.3")).client(), b.get());

    TComPtr<IClient> out;
    // The same choice made by an explicit user ID: b2's own ID gives b2, while a's ID belongs to
    // another device and falls back to b.
    getComponentObject(out, userOf(b2), ClassID("Fake"), device("127.0.0.3"));
    EXPECT_EQ(out.get(), b2.get());
    getComponentObject(out, userOf(a), ClassID("Fake"), device("127.0.0.3"));
    EXPECT_EQ(out.get(), b.get());
    getComponentObject(out, userOf(a), ClassID("Fake"), device("127.0.0.9"));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(IClient::getCurrentUserID(), userOf(a));
}

TEST(ComponentFramework, TheObjectTableKeepsPerUserObjectsUntilTheClientIsGone) {
    struct UserObject : IUnknown {
        // Counts through a pointer to the test's variable, since the object deletes itself and
        // could not be asked afterwards.
        explicit UserObject(int* destroyed) : destroyed(destroyed) {}
        void destroy() override {
            ++*destroyed;
            delete this;
        }
        CVersion getVersion() override { return {}; }
        int* destroyed;
    };
    // Differs from UserObject in nothing but its type, to show that the type is part of the key.
    struct OtherObject : UserObject {
        using UserObject::UserObject;
    };
    using Detail::CObjectTable;
    using Detail::key_wrapper;

    ClientFactory clients("Fake");
    TComPtr<IClient> client = createClient(ClassID("Fake"), device("127.0.0.2"));
    const int id = userOf(client);
    int destroyed = 0;

    CObjectTable& table = CObjectTable::instance();
    // The table is locked around the whole group of finds and inserts.
    table.lock();
    auto* object = new UserObject(&destroyed);
    EXPECT_EQ(table.find(key_wrapper<UserObject>(id)), nullptr);
    EXPECT_TRUE(table.insert(key_wrapper<UserObject>(id), object));
    // A key that is taken refuses the second insert, and the find after it still returns the
    // object.
    EXPECT_FALSE(table.insert(key_wrapper<UserObject>(id), object));
    EXPECT_EQ(table.find(key_wrapper<UserObject>(id)), object);
    EXPECT_EQ(table.find(key_wrapper<UserObject>(id + 1)), nullptr);
    EXPECT_EQ(table.find(key_wrapper<OtherObject>(id)), nullptr);
    // Unlocked before the client is released, because that release is what takes the object out of
    // the table.
    table.unlock();

    client = {};
    // The table destroys the object when its user's client goes, and does so once.
    EXPECT_EQ(destroyed, 1);
    table.lock();
    EXPECT_EQ(table.find(key_wrapper<UserObject>(id)), nullptr);
    table.unlock();
}

TEST(ComponentFramework, ClientOperationsWithoutABodySayNotSupported) {
    FakeClient client(ServerInfo::none);  // overrides login only
    Quelto::Bascor::CTime time;
    std::string text;
    const std::vector<std::pair<const char*, std::function<bool()>>> operations = {
        {"isBroken", [&] { return client.isBroken(); }},
        {"logout", [&] { return client.logout(); }},
        {"getCurrentTime", [&] { return client.getCurrentTime(time); }},
        {"setCurrentTime", [&] { return client.setCurrentTime(time, 0); }},
        {"loginAgain", [&] { return client.loginAgain(); }},
        {"checkAuthorityString", [&] { return client.checkAuthorityString("x"); }},
        {"loginFirst", [&] { return client.loginFirst(); }},
        {"getChallenge", [&] { return client.getChallenge(text); }},
        {"checkAuthority", [&] { return client.checkAuthority("x"); }},
    };
    for (const auto& [name, call] : operations) {
        // Reset in each pass, so that an error left by the previous operation cannot satisfy the
        // check.
        Quelto::Bascor::setLastError(0);
        EXPECT_FALSE(call()) << name;
        EXPECT_EQ(Quelto::Bascor::getLastError(), Quelto::Bascor::kErrorNotSupported) << name;
    }
    // Starts at -1 to show that a failed getUserID writes 0 and does not leave the argument alone.
    int id = -1;
    EXPECT_FALSE(client.getUserID(id)) << "a client that the framework did not create has no user ID";
    EXPECT_EQ(id, 0);
}

// A factory whose memory runs out answers as one that made nothing: the host gets an empty reference and the log
// says why, no exception reaches it, and nothing stays counted, so the next call makes its object.
TEST(ComponentFramework, AFactoryThatCannotGetItsMemoryAnswersEmptyAndSaysWhy) {
    const xltest::RuntimeLogCapture log;
    ClientFactory clients("Fake");
    WidgetFactory widgets;
    // Arms a hook that clears itself before it throws, so exactly one factory call fails and the
    // next runs normally.
    const auto failOnce = [](std::function<void()>& hook) {
        hook = [&hook] {
            hook = nullptr;
            throw std::bad_alloc();
        };
    };

    const int destroyedBefore = FakeClient::destroyed.load();
    failOnce(clients.onCreate);
    EXPECT_TRUE(createClient(ClassID("Fake"), device("127.0.0.3")).empty());
    TComPtr<IClient> client = createClient(ClassID("Fake"), device("127.0.0.3"));
    ASSERT_FALSE(client.empty());

    failOnce(widgets.onInstance);
    EXPECT_TRUE(widgetFor(ServerInfo::none, 5).empty());
    // Still the 2 of a client held by one reference.
    EXPECT_EQ(client.get()->referenceCount(), 2) << "the failed lookup kept a reference on the client";
    EXPECT_FALSE(widgetFor(ServerInfo::none, 5).empty());

    client.reset();
    // Two createClient calls but only one destruction, since the failed one never made a client.
    EXPECT_EQ(FakeClient::destroyed.load(), destroyedBefore + 1);
    const std::vector<std::string> warnings = log.messages(4);
    // One warning for each failed call, in the order of the failures. The successful calls add
    // none.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "createClient failed: out of memory\n");
    EXPECT_EQ(warnings[1], "Widget::IFactory::instance(\"Fake.MediaRealStream\") failed: out of memory\n");
}
