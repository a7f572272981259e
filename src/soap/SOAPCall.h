// One SOAP request-reply exchange, with the one retry that devices which refuse the WS-Security header need:
// on HTTP 400 or 401 the request goes once more without its Header.
#pragma once

#include "soap/SOAPMessage.h"
#include "soap/SOAPTransport.h"

namespace Quelto::SOAPFramework {

enum CallResult : int { kCallDone = 0, kCallSendFailed = 1, kCallReceiveFailed = 2 };

// A fresh transport on the endpoint with a whole budget of timeoutMs. The caller judges the reply: a Fault, or
// any status but 400 and 401, is kCallDone.
int call(const char* endpoint, CSOAPMessage* request, CSOAPMessage* response, int timeoutMs);
// The same on a transport that the caller has prepared.
int call2(ISOAPTransport* transport, CSOAPMessage* request, CSOAPMessage* response);

}  // namespace Quelto::SOAPFramework
