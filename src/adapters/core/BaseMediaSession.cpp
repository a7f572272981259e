#include "adapters/core/BaseMediaSession.h"

namespace RPC {

CBaseMediaSession::~CBaseMediaSession() = default;

bool CBaseMediaSession::SetGenealRtspUrl(Json::Value&) { return true; }

}  // namespace RPC
