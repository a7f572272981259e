// Drives the readers of what a HIKVISION device answers on its private port: where a reply ends (by its length
// word, for a login), its status, the login record and challenge, the search reply with its recorded files and
// the times a host asks for.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "hikvision/HikvisionConnection.h"
#include "hikvision/HikvisionProtocol.h"

using namespace RPC::HIKVISION;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    const auto reply = input.rest();
    switch (choice % 5) {
        case 0:
            // Replies arrive in pieces: each prefix is what the reader may see.
            for (size_t end = 0; end <= reply.size(); end += 1 + end / 8) {
                endByLength(choice >> 3 & 0x7F, 4096)(reply.first(end));
                endOfLoginReply(kLoginReplyCapacity)(reply.first(end));
            }
            break;
        case 1: {
            replyStatus(reply);
            replyLengthWord(reply);
            const auto login = parseLoginRecord(reply);
            decodeSdkVersion(login.sdkVersion).notLaterThan(2012, 1, 1);
            break;
        }
        case 2:
            hmacMd5(reply, challengeKey(reply));
            break;
        case 3:
            parseSearchReply(reply, choice >> 3);
            break;
        default:
            parseSearchTime(input.restText());
            break;
    }
    return 0;
}
