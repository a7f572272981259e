// get, set, events, snapshot and ptz: the configuration tables, the alarms, still pictures and PTZ.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "Commands.h"
#include "Device.h"
#include "Frames.h"
#include "Interrupt.h"
#include "Output.h"
#include "Protocols.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"
#include "xenolink/ISnapManager.h"

namespace xlhost {

namespace {

using Quelto::Comm::IPtz;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Manager::IEventManager;
using Quelto::Snapshot::ISnapManager;
using Quelto::Stream::CMediaFrame;

constexpr int kMaxChannel = 1023;
constexpr int kMaxSeconds = 24 * 3600;
constexpr int kMaxPreset = 0xFFFF;

std::string channelName(int channel) { return "channel " + std::to_string(channel); }

// The table that reading `name` of a channel starts from: the host's input keys, which stay in the result.
Json::Value request(const std::string& name, int channel) {
    Json::Value table;
    if (name == "Capability")
        table[0]["RemoteChannel"] = channel;
    else
        table["RemoteChannel"] = channel;
    return table;
}

// Many brands' managers take no table before they have read what the device can do.
void readCapability(const TComPtr<IConfigManager>& config, int channel) {
    Json::Value capability = request("Capability", channel);
    if (!config->getConfig("Capability", capability))
        printProgress("note: the Capability table of " + channelName(channel) + " could not be read");
}

TComPtr<IConfigManager> configManager(const Device& device) {
    return device.get<IConfigManager>("configuration manager");
}

Json::Value readJsonFile(const std::string& path) {
    std::ifstream in(path == "-" ? "/dev/stdin" : path);
    if (!in)
        throw Failure("cannot read " + path);
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    if (!Json::parseFromStream(builder, in, &value, &errors))
        throw Failure(path + " is not JSON: " + errors.substr(0, errors.find('\n')));
    return value;
}

// The channel a table concerns: "RemoteChannel" at its top, or in its first element for the array tables.
int channelOf(const Json::Value& table) {
    const Json::Value& holder = table.isArray() && !table.empty() ? table[0] : table;
    const Json::Value& channel = holder.isObject() ? holder["RemoteChannel"] : Json::Value();
    return channel.isInt() ? channel.asInt() : 0;
}

// Writes events as they come, one line each.
class EventPrinter {
public:
    IEventManager::EventProc proc() { return {&EventPrinter::onEvent, this}; }

private:
    void onEvent(std::string code, int index, IEventManager::Action action, const Json::Value* data,
                 const Json::Value* extra) {
        Json::Value line;
        line["Code"] = code;
        line["Index"] = index;
        line["Action"] = action == IEventManager::kActionStart  ? "Start"
                         : action == IEventManager::kActionStop ? "Stop"
                                                                : std::to_string(static_cast<int>(action));
        if (data != nullptr && !data->isNull())
            line["Data"] = *data;
        if (extra != nullptr && !extra->isNull())
            line["Extra"] = *extra;
        printLine(line);
    }
};

// Keeps the first picture that a snapshot delivers.
class PictureCatcher {
public:
    ISnapManager::PictureProc proc() { return {&PictureCatcher::onPicture, this}; }
    const std::vector<uint8_t>& picture() const { return m_picture; }
    bool caught() const { return m_caught; }

private:
    void onPicture(const Json::Value&, const CMediaFrame& frame) {
        if (m_caught || !frame.valid())
            return;
        const auto payload = payloadOf(frame);
        m_picture.assign(payload.begin(), payload.end());
        m_caught = true;
    }

    std::vector<uint8_t> m_picture;
    bool m_caught = false;
};

float speedArgument(const std::string& text, const char* what) {
    const float value = parseFloat(text, what);
    if (value < -1 || value > 1)
        throw UsageError(std::string(what) + " must lie from -1 to 1");
    return value;
}

}  // namespace

void getCommand(Target target, const Words& args) {
    const Arguments a(args, {"--channel"});
    a.expectWords(1, "get TABLE [--channel N]");
    const std::string& name = a.words()[0];
    const int channel = a.integer("--channel", 0, 0, kMaxChannel);

    const Device device(target);
    const auto config = configManager(device);
    if (name != "Capability")
        readCapability(config, channel);
    Json::Value table = request(name, channel);
    if (!config->getConfig(name.c_str(), table))
        throw Failure("reading the " + name + " table of " + channelName(channel) + " on " + device.name() + " failed");
    printResult(table);
}

void setCommand(Target target, const Words& args) {
    const Arguments a(args, {});
    a.expectWords(2, "set TABLE FILE");
    const std::string& name = a.words()[0];
    const Json::Value table = readJsonFile(a.words()[1]);
    if (!table.isObject() && !table.isArray())
        throw Failure(a.words()[1] + " holds no table");
    const int channel = channelOf(table);

    const Device device(target);
    const auto config = configManager(device);
    readCapability(config, channel);
    // The manager learns from a read what a write needs (rule names, item tokens), and this run's manager is new.
    // Some tables ("TimeSync") can only be written: then the write alone decides.
    Json::Value current = request(name, channel);
    if (!config->getConfig(name.c_str(), current))
        printProgress("note: the " + name + " table of " + channelName(channel) +
                      " could not be read before writing it");
    int result = 0;
    if (!config->setConfig(name.c_str(), table, result, 0))
        throw Failure("writing the " + name + " table of " + channelName(channel) + " on " + device.name() + " failed");
    Json::Value out;
    out["Table"] = name;
    out["Channel"] = channel;
    out["Written"] = true;
    out["Result"] = result;
    printResult(out);
}

void eventsCommand(Target target, const Words& args) {
    const Arguments a(args, {"--seconds"});
    a.expectWords(0, "events [--seconds N]");
    const int seconds = a.integer("--seconds", 10, 0, kMaxSeconds);
    if (!eventsCanArrive(target.classId))
        throw Failure("the listener for the events that cameras push could not start (is its port taken?)");

    const Device device(target);
    const auto events = device.get<IEventManager>("event manager");
    EventPrinter printer;
    catchInterrupts();
    if (!events->attach(printer.proc()))
        throw Failure("subscribing to the events of " + device.name() + " failed");
    pauseFor(seconds == 0 ? std::chrono::hours(24 * 365) : std::chrono::seconds(seconds));
    if (!events->detach(printer.proc(), true))
        throw Failure("ending the subscription to the events of " + device.name() + " failed");
}

void snapshotCommand(Target target, const Words& args) {
    const Arguments a(args, {"--out", "--channel"});
    a.expectWords(0, "snapshot --out FILE [--channel N]");
    const auto path = a.option("--out");
    if (!path)
        throw UsageError("usage: snapshot --out FILE [--channel N]");
    const int channel = a.integer("--channel", 0, 0, kMaxChannel);
    if (*path != "-") {
        if (const std::string why = whyUnwritable(*path); !why.empty())
            throw Failure("cannot write " + *path + ": " + why);
    }

    const Device device(target);
    const auto snaps = device.get<ISnapManager>("snapshot manager");
    PictureCatcher catcher;
    snaps->attach(Json::Value(), catcher.proc());
    const bool taken = snaps->snapshot(channel, 1);
    snaps->detach(Json::Value(), catcher.proc());
    if (!taken || !catcher.caught() || catcher.picture().empty())
        throw Failure("the snapshot of " + channelName(channel) + " on " + device.name() + " failed");

    // Written only now that the picture is there, so that a run that fails before leaves the file as it was.
    const auto& picture = catcher.picture();
    const bool toStandardOutput = *path == "-";
    std::FILE* out = toStandardOutput ? standardOutputForData() : std::fopen(path->c_str(), "wb");
    const std::string where = toStandardOutput ? "the picture to standard output" : *path;
    if (out == nullptr)
        throw Failure("cannot write " + where + ": " + std::strerror(errno));
    int error = 0;
    errno = 0;
    if (std::fwrite(picture.data(), 1, picture.size(), out) != picture.size() || std::fflush(out) != 0)
        error = errno != 0 ? errno : EIO;
    if (!toStandardOutput && std::fclose(out) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw Failure("writing " + where + " failed: " + std::strerror(error));
    Json::Value result;
    result["Channel"] = channel;
    result["Out"] = *path;
    result["Bytes"] = Json::UInt64(catcher.picture().size());
    printResult(result);
}

void ptzCommand(Target target, const Words& args) {
    const Arguments a(args, {"--channel"});
    const char* form = "ptz move X Y Z | ptz stop | ptz goto N  [--channel N]";
    const auto& w = a.words();
    if (w.empty())
        throw UsageError(std::string("usage: ") + form);
    const std::string& action = w[0];
    IPtz::Space speed;
    int preset = 0;
    if (action == "move" && w.size() == 4)
        speed = {speedArgument(w[1], "X"), speedArgument(w[2], "Y"), speedArgument(w[3], "Z")};
    else if (action == "goto" && w.size() == 2)
        preset = parseInteger(w[1], "the preset", 0, kMaxPreset);
    else if (action != "stop" || w.size() != 1)
        throw UsageError(std::string("usage: ") + form);
    const int channel = a.integer("--channel", 0, 0, kMaxChannel);

    const Device device(target);
    const auto ptz = device.get<IPtz>("PTZ", channel);
    const std::string where = " of " + channelName(channel) + " on " + device.name();
    Json::Value out;
    out["Ptz"] = action;
    out["Channel"] = channel;
    if (action == "move") {
        if (!ptz->moveContinuously(speed, 0))
            throw Failure("the PTZ move" + where + " failed");
        out["Speed"].append(speed.pan);
        out["Speed"].append(speed.tilt);
        out["Speed"].append(speed.zoom);
    } else if (action == "stop") {
        // A PTZ object stops only a move that it started itself, and this run's object is new: so it first
        // starts one at speed zero. Some brands refuse that, others take it as the stop itself; the stop goes
        // to the camera whatever it answered.
        ptz->moveContinuously(IPtz::Space(0, 0, 0), 0);
        if (!ptz->stopMove())
            throw Failure("stopping the PTZ" + where + " failed");
    } else {
        if (!ptz->gotoPreset(preset))
            throw Failure("going to preset " + std::to_string(preset) + where + " failed (is there such a preset?)");
        out["Preset"] = preset;
    }
    Json::Value status;
    if (ptz->getStatus(status))
        out["Status"] = status;
    printResult(out);
}

}  // namespace xlhost
