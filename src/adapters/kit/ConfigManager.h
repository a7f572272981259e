// The one configuration manager base of the brands: a table of names, each with its reader and writer. A name
// the brand does not list, or lists without that direction, is refused with false (the last error is left
// alone); "ALL" reads whatever the brand maps it to.
//
//     CExampleConfigOprManager::CExampleConfigOprManager(CHttpClient& http) : CConfigManager(http) {
//         addTable("Base", [this](Json::Value& t) { return readBase(t); });
//         addTable("Encode", [this](Json::Value& t) { return readEncode(t); },
//                  [this](const Json::Value& t, int&) { return writeEncode(t); });
//         alias("ALL", "Base");
//     }
#pragma once

#include <atomic>
#include <initializer_list>
#include <string>

#include "adapters/core/AdapterVersion.h"
#include "adapters/kit/Camera.h"
#include "adapters/kit/UnansweredRequests.h"
#include "base/ConfigTables.h"
#include "xenolink/IConfigManager.h"

namespace RPC::HttpRtsp::Kit {

class CConfigManager : public Quelto::Manager::IConfigManager {
public:
    using Tables = RPC::CConfigTables<>;
    using Reader = Tables::Reader;
    using Writer = Tables::Writer;

    explicit CConfigManager(CHttpClient& http);

    XL_ADAPTER_OWNED_OBJECT
    // "HttpRtsp::" and the brand class's name.
    Quelto::Bascor::CVersion getVersion() override;

    bool getConfig(const char* name, Json::Value& table) override;
    bool setConfig(const char* name, const Json::Value& table, int& result, int options) override;

    // The cameras keep no configuration file, defaults or change procedures: each is refused with a plain
    // false, the last error left alone. The reserved slots keep the interface's "not supported".
    bool config(Json::Value&) override { return false; }
    bool deleteFile() override { return false; }
    bool saveFile() override { return false; }
    bool getDefault(const char*, Json::Value&) override { return false; }
    bool setDefault(const char*, const Json::Value&) override { return false; }
    bool attach(const char*, ChangeProc) override { return false; }
    bool attachVerify(const char*, ChangeProc) override { return false; }
    bool restore(const Json::Value&, int&) override { return false; }
    bool restoreExcept(const Json::Value&, int&) override { return false; }
    bool detach(const char*, ChangeProc) override { return false; }
    bool detachVerify(const char*, ChangeProc) override { return false; }

    // The login's read of `name`. The first after the construction still belongs to the start-up reads: it
    // does not ask again what they just left unanswered, nor a camera that just left two requests in a row
    // unanswered, and fails at once instead. Any later read asks the camera as any other does.
    bool readAfterStart(const char* name, Json::Value& table);

protected:
    const Camera& camera() const { return m_camera; }
    // A name that the host may read, write, or both (an empty function refuses that direction).
    void addTable(std::string name, Reader read, Writer write = {});
    // `name` is answered as `target` ("ALL" as "Base").
    void alias(std::string name, std::string target);
    // A name that is known and refused both ways ("VideoColor"): the same false as an unknown one, listed so
    // that the brand's table reads whole.
    void refuse(std::string name);
    // For the cameras whose one writable table is "Encode": any name that begins with "Encode" ("Encode[0]")
    // writes "Encode", and any other write is refused, logging "Argument: name[<name>] is not supported!".
    void writeOnlyEncode() { m_onlyEncodeWritten = true; }
    // Refused like `refuse`, logging `failedLog`, a format with one %s for the name, at each read.
    void refuseLogged(std::string name, const char* failedLog);
    // Refused like `refuse`, where a read still leaves the table a null member of that name, as the brand has
    // always done. `failedLog`, a format with one %s for the name, is logged at each read when given.
    void refuseWithMember(std::string name, const char* failedLog = nullptr);
    // The same for each of the tables that the host knows and that most brands do not offer: "VideoWidget",
    // "VideoColor", "MotionDetect" and "Network".
    void refuseUsualWithMember(const char* failedLog = nullptr);
    // Reads "Base" once, at construction, so that the device cache holds the camera's identity: logs the model
    // that it names, or "get Base Config failed!".
    void readBaseAtStart();
    // Reads each of `names` once, at construction, for the device cache: logs "constructor: get <name> Config
    // failed!" for each that fails. Once the camera left two requests in a row unanswered, the rest are not
    // read now, each only when the host first asks for it.
    void readAtStart(std::initializer_list<const char*> names);
    // Reads `name` once at construction, in the start-up reads' pass (see UnansweredRequests).
    bool readOnceAtStart(const char* name, Json::Value& table);
    // `read`, logging `line` when it fails.
    static Reader failureLogged(Reader read, const char* line);
    // The brand class's name for log lines.
    std::string name() const;

private:
    const Camera m_camera;
    Tables m_tables;
    bool m_onlyEncodeWritten = false;
    UnansweredRequests m_startUp;  // the start-up reads' pass, and the login's first read
    std::atomic<bool> m_loginReadInStartUp{true};
};

}  // namespace RPC::HttpRtsp::Kit
