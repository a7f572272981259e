// The byte layer under a SOAP exchange (one HTTP POST and its reply) as the transport sees it. The posters
// themselves live in the platform, which holds the sockets; a test may install one that stands in for a device.
#pragma once

#include "platform/http/HttpPoster.h"

#include <memory>

namespace Quelto::SOAPFramework {

using Webtrel::HttpPost;
using Webtrel::HttpPostReply;
using Webtrel::HttpPostTimeouts;
using Webtrel::IHttpPoster;
using Webtrel::kMaxReplyBytes;
using Webtrel::kMaxReplyHeadBytes;

// The poster that a transport uses when it is given none: the socket poster, unless another was installed.
// Installing null goes back to the socket poster.
void setDefaultHttpPoster(std::shared_ptr<IHttpPoster> poster);
std::shared_ptr<IHttpPoster> defaultHttpPoster();

}  // namespace Quelto::SOAPFramework
