#include "soap/SOAPCall.h"

#include <cstdio>

namespace Quelto::SOAPFramework {

namespace {

void printPosition(int line) { std::printf("%s:%d\n", "SOAPCall.cpp", line); }

}  // namespace

int call(const char* endpoint, CSOAPMessage* request, CSOAPMessage* response, int timeoutMs) {
    CSOAPTransport transport(endpoint);
    transport.setTimeout(timeoutMs);
    return call2(&transport, request, response);
}

int call2(ISOAPTransport* transport, CSOAPMessage* request, CSOAPMessage* response) {
    if (!transport)
        return kCallSendFailed;
    if (const int sent = transport->send(request); sent < 0) {
        std::printf("call2::error, send::ret=%d line[%d]\n", sent, __LINE__);
        return kCallSendFailed;
    }
    if (const int received = transport->receive(response); received < 0) {
        std::printf("call2::error, recv::ret=%d line[%d]\n", received, __LINE__);
        return kCallReceiveFailed;
    }
    const int status = transport->replyStatus();
    if (status != 400 && status != 401)
        return kCallDone;

    // The device refused the request, most likely its WS-Security header: send it once more without the
    // Header element, attachments and all. A request whose Header is empty has nothing to drop.
    const std::unique_ptr<CSOAPMessage> bare = request->copyWithoutHeader();
    if (!bare) {
        printPosition(__LINE__);
        return kCallDone;
    }
    const std::unique_ptr<ISOAPTransport> retry = transport->retryTransport();
    if (!retry) {
        std::printf("call return; line[%d]\n", __LINE__);
        return kCallDone;
    }
    // A device that refuses the request and then leaves its retry unanswered has gone silent: say so of the
    // exchange, whose own transport saw an answer.
    if (retry->send(bare.get()) < 0) {
        printPosition(__LINE__);
        if (retry->waitedInVain())
            transport->noteRetryWaitedInVain();
        return kCallSendFailed;
    }
    if (retry->receive(response) < 0) {
        printPosition(__LINE__);
        if (retry->waitedInVain())
            transport->noteRetryWaitedInVain();
        return kCallReceiveFailed;
    }
    return kCallDone;
}

}  // namespace Quelto::SOAPFramework
