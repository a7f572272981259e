// Drives the readers of what the brands' cameras send on their alarm feeds and answer to their CGIs: the kit's
// key-value reader under each dialect, and the brands' own readers of held motion streams, pushed paths and
// replies, where they are functions of the bytes alone. Held streams get their bytes in reads, as a tick would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "adapters/brands/acti/ACTi.h"
#include "adapters/brands/airlive/Airlive.h"
#include "adapters/brands/arecont/Arecont.h"
#include "adapters/brands/axis/AXIS.h"
#include "adapters/brands/cpknc/CPKNC.h"
#include "adapters/brands/cprnc/CPRNC.h"
#include "adapters/brands/imatek/IMatek.h"
#include "adapters/brands/panasonic/Panasonic.h"
#include "adapters/brands/samsung/Samsung.h"
#include "adapters/brands/shany/Shany.h"
#include "adapters/brands/watchnet/Watchnet.h"
#include "adapters/kit/KeyValueReader.h"

using namespace RPC::HttpRtsp;

namespace {

void keyValues(std::string_view text, uint8_t choice) {
    static constexpr Kit::KeyValueFormat kFormats[] = {
        {},
        {.separator = "=", .terminator = ";"},
        {.separator = ":", .terminator = "\r\n", .endOfTextEndsValue = false},
        {.separator = "=", .terminator = "\n", .endOfTextEndsValue = true, .blanksAroundSeparator = true},
    };
    const Kit::KeyValueReader reader(text, kFormats[choice % 4]);
    for (const char* key : {"root.Image.I0.Text.String", "level", "Sensitivity", "IO00", ""}) {
        reader.value(key);
        reader.values(key);
        reader.number(key);
        reader.list(key, ',');
        Kit::KeyValueReader::findWhole(text, key, choice >> 2);
    }
    reader.pairs();
    Kit::leadingNumber(text);
}

// Reads go into the buffer that the brand's reader takes its records from, as a held connection's do.
void heldStream(XlFuzz::Input& input, uint8_t choice) {
    std::string buffer;
    bool open = false;
    size_t openAt = 0;
    while (!input.empty()) {
        buffer += input.recordText();
        switch (choice % 3) {
            case 0:
                CAirliveEventHandle::takeRecords(buffer, choice >> 2 & 1);
                break;
            case 1:
                CCPKNCVideoTalkPeer::cutParts(buffer, "--myboundary", open, openAt, [](std::string_view) {});
                break;
            default:
                CAirliveEventHandle::reportsMotion(buffer, choice >> 2 & 1);
                buffer.clear();
                break;
        }
    }
}

void replies(const std::string& text) {
    CArecontEventHandle::judge(text);
    CAXISEventHandle::reportsMotion(text);
    CCPKNCEventHandle::isMotionAlarm(text);
    CCPRNCEventHandle::isMotionAlarm(text);
    CIMatekEventHandle::parsePush(text);
    CPanasonicEventHandle::motionIndex(text);
    CSamsungEventHandle::motionLevel(text);
    CSamsungEventHandle::inputLevels(text);
    CShanyEventHandle::alarmOf(text);
    CShanyConfigOprManager::parsePairs(text, true);
    CShanyConfigOprManager::parsePairs(text, false);
    CWatchnetMediaSession::streamPath(text, Quelto::Media::kStreamMain);
    CACTiConfigOprManager::portOf(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    switch (choice % 3) {
        case 0:
            keyValues(input.restText(), choice / 3);
            break;
        case 1:
            heldStream(input, choice / 3);
            break;
        default:
            replies(std::string(input.restText()));
            break;
    }
    return 0;
}
