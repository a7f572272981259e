// A host that loads the library at run time, calls every entry point, and unloads it again: once dlclose has
// returned, the library and the runtime that it brought are gone from the process, and so is every thread that
// they started. The program links neither of them itself, or they could never go.
#include <dirent.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

namespace {

std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        ::closedir(tasks);
    }
    return names;
}

bool mapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

template <class Function>
Function entry(void* library, const char* name) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "unload: no entry point %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Function>(symbol);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    // A sanitizer's runtime starts a thread of its own with the process's first new thread: that one comes
    // before the count.
    std::thread([] {}).join();
    const std::vector<std::string> before = threadNames();
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "unload: %s\n", ::dlerror());
        return 1;
    }
    entry<int (*)()>(library, "initOnvifComponentLibrary")();
    entry<int (*)()>(library, "initPSIAComponentLibrary")();
    entry<int (*)()>(library, "initHikvisionComponentLibrary")();
    entry<void (*)()>(library, "initHttpRtspComponentLibrary")();
    entry<void (*)()>(library, "initDeviceDiscoveryComponentLibrary")();
    Json::Value gb;
    gb["ServerIP"] = "127.0.0.1";
    gb["ServerID"] = "34020000002000000001";
    gb["ServerPort"] = 15060;
    entry<int (*)(const Json::Value&)>(library, "initGB28181ComponentLibrary")(gb);
    Json::Value kzpl;
    kzpl["ServerIP"] = "127.0.0.1";
    kzpl["ServerID"] = "34020000002000000002";
    kzpl["ServerPort"] = 15061;
    entry<void* (*)(const Json::Value*)>(library, "initKZPLComponentLibrary")(&kzpl);
    const std::vector<std::string> loaded = threadNames();
    std::printf("unload: threads before loading: %s; loaded: %s\n", joined(before).c_str(), joined(loaded).c_str());
    if (loaded.size() <= before.size()) {
        std::fprintf(stderr, "unload: the entry points started no thread, so unloading proves nothing\n");
        return 1;
    }

    if (::dlclose(library) != 0) {
        std::fprintf(stderr, "unload: %s\n", ::dlerror());
        return 1;
    }
    // A thread that a destructor was told to end may take a moment to leave the process's list.
    std::vector<std::string> after = threadNames();
    for (int i = 0; i < 50 && after.size() > before.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = threadNames();
    }
    int failures = 0;
    for (const char* part : {"libXenolink.so", "libXenolinkPlatform.so"})
        if (mapped(part)) {
            std::fprintf(stderr, "unload: %s is still loaded\n", part);
            ++failures;
        }
    if (after.size() != before.size()) {
        std::fprintf(stderr, "unload: threads left behind: %s\n", joined(after).c_str());
        ++failures;
    }
    if (failures == 0)
        std::printf("unload: the library, its runtime and its %zu threads are gone\n", loaded.size() - before.size());
    return failures == 0 ? 0 : 1;
}
